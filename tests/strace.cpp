/*
 * Holds a running program at a chosen system call by having strace delay that call. A Tracer forks
 * strace onto the program; the test waits for attached() before it types, and heldIn() then tells
 * whether the program is stopped at the call. The same delay string serves throughout, with the
 * call's name before its first colon.
 */
#include "strace.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <map>

#include "launch.hpp"
#include "procstate.hpp"
#include "pty.hpp"

namespace yearcal::test {

std::optional<std::string> straceMissing() {
  // Traces a real command, since an installed strace may still be forbidden to trace; only after a
  // failure is it asked which of the two it was.
  const int status = std::system("strace -qq -o /dev/null true >/dev/null 2>&1");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return std::nullopt;
  }
  return std::system("command -v strace >/dev/null 2>&1") == 0
             ? "strace may not trace here (ptrace_scope?)"
             : "strace not found";
}

std::string withoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  // Options already set are kept and come first, so that detect_leaks=0 has the last word.
  return (options != nullptr && options[0] != '\0' ? std::string(options) + ":" : "") +
         "detect_leaks=0";
}

bool heldIn(pid_t pid, const std::string& delay) {
  // The calls that the tests delay, by strace's names.
  static const std::map<std::string, long> numbers{
      {"read", SYS_read}, {"write", SYS_write}, {"pselect6", SYS_pselect6}};
  const auto call = numbers.find(delay.substr(0, delay.find(':')));
  const auto fields = procStat(pid);
  // State t is a tracing stop, which can happen at other places too, so the call is checked as
  // well. A call that is not in the map gives false.
  return call != numbers.end() && !fields.empty() && fields[0] == "t" &&
         inCall(pid, {call->second});
}

std::string lengthened(const std::string& delay, int factor) {
  // read:delay_enter=300000:when=1 with factor 2 becomes read:delay_enter=600000:when=1. `delay`
  // must contain a delay_ setting with a plain number.
  const std::size_t from = delay.find("delay_");
  const std::size_t at = delay.find('=', from) + 1;
  const std::size_t end = delay.find(':', at);
  const long micros = std::stol(delay.substr(at, end - at));
  return delay.substr(0, at) + std::to_string(micros * factor) +
         (end == std::string::npos ? "" : delay.substr(end));
}

// Members are initialised in the order of their declaration, so the sleeps are counted before
// fork() starts strace.
Tracer::Tracer(pid_t program, const std::string& delay)
    : program_(program),
      asleepBefore_(statusField(program, "voluntary_ctxt_switches")),
      pid_(fork()) {
  if (pid_ == 0) {
    execChild({.argv = {"strace", "-qq", "-o", "/dev/null", "-p", std::to_string(program), "-e",
                        "trace=" + delay.substr(0, delay.find(':')), "-e", "inject=" + delay}});
  }
}

Tracer::~Tracer() {
  // Once reaped, the pid may belong to another process, so it is neither signalled nor waited for
  // again.
  if (!gone_) {
    kill(pid_, SIGTERM);  // strace lets go of the program
    waitpid(pid_, nullptr, 0);
  }
}

bool Tracer::attached() {
  return eventually([this] {
           if (!gone_ && waitpid(pid_, nullptr, WNOHANG) == pid_) {
             gone_ = true;
           }
           if (gone_) {
             // Ends the waiting early when strace has exited; the !gone_ after it still makes the
             // result false.
             return true;
           }
           return statusField(program_, "TracerPid") == static_cast<unsigned long long>(pid_) &&
                  statusField(program_, "voluntary_ctxt_switches") > asleepBefore_ &&
                  asleepInWait(program_);
         }) &&
         !gone_;
}

}  // namespace yearcal::test
