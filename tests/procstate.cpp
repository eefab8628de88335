/*
 * Reads single facts about a process out of /proc text files, opened afresh on each call, so two
 * answers may describe different moments. procStat and inCall do the parsing, and the predicates
 * below combine them: a process counts as waiting when its state is S and its current system call
 * is one of a given list. A process that has gone gives an unreadable file, which ends as an empty
 * vector, all ones or false.
 */
#include "procstate.hpp"

#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace yearcal::test {

namespace {

std::string procFile(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

// Whether it sleeps: not running, stopped, nor held by a tracer.
bool asleep(pid_t pid) {
  const auto fields = procStat(pid);
  return !fields.empty() && fields[0] == "S";
}

}  // namespace

std::vector<std::string> procStat(pid_t pid) {
  std::ifstream stat(procFile(pid, "stat"));
  std::string line;
  std::getline(stat, line);
  // The name may hold spaces and parentheses: the fields start after its last ')'.
  const std::size_t close = line.rfind(')');
  std::vector<std::string> fields;
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 1));
    std::copy(std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>(),
              std::back_inserter(fields));
  }
  return fields;
}

unsigned long long statusField(pid_t pid, const std::string& name, int base) {
  std::ifstream status(procFile(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    // Matches only at the start of the line, and the colon keeps a name from matching a longer one
    // that begins with it.
    if (line.rfind(name + ":", 0) == 0) {
      return std::stoull(line.substr(name.size() + 1), nullptr, base);
    }
  }
  return ~0ULL;
}

unsigned long long caughtSignals(pid_t pid) { return statusField(pid, "SigCgt", 16); }

bool inCall(pid_t pid, std::initializer_list<long> calls) {
  std::ifstream syscall(procFile(pid, "syscall"));
  long number = -1;  // "running" when it is in none
  // The extraction is tested first because a failed one stores 0 in number, which is SYS_read on
  // x86-64: a running process would pass for a reading one.
  return syscall >> number && std::find(calls.begin(), calls.end(), number) != calls.end();
}

bool asleepInWait(pid_t pid) {
  return asleep(pid) && inCall(pid, {SYS_read,
#ifdef SYS_select
                                     SYS_select,
#endif
                                     SYS_pselect6});
}

bool asleepReading(pid_t pid, int fd) {
  std::ifstream syscall(procFile(pid, "syscall"));
  long number = -1;
  std::string first;  // the call's first argument, in hex
  return asleep(pid) && syscall >> number >> first && number == SYS_read &&
         std::stol(first, nullptr, 16) == fd;
}

bool inWrite(pid_t pid) { return inCall(pid, {SYS_write}); }

bool waitingToWrite(pid_t pid) {
  return inWrite(pid) || (asleep(pid) && inCall(pid, {
#ifdef SYS_poll
                                                         SYS_poll,
#endif
                                                         SYS_ppoll}));
}

}  // namespace yearcal::test
