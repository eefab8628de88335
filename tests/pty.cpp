/*
 * Drives programs on pseudo-terminals and watches them from outside. TerminalRun forks the child
 * and holds the master side: type writes keys to it, while readUntil and finish pull output
 * through readSome into screen_, which only grows, so positions in it stay valid. Shell builds on
 * one TerminalRun and finds its way by such positions, each wait starting where the last one
 * ended. The waiting helpers poll /proc through eventually, and the session functions find and
 * kill what a run leaves behind, which has to happen before the leader is reaped.
 */
#include "pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "procstate.hpp"

namespace yearcal::test {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The pid that a folder of /proc is named for, or -1 for its other entries.
pid_t pidOf(const std::string& name) {
  // Nine digits at most always fit a 32-bit pid, so stol cannot throw: "1234" gives 1234, "self"
  // gives -1.
  if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), ::isdigit)) {
    return -1;
  }
  return static_cast<pid_t>(std::stol(name));
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is tried at least once even with a limit of
  // zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

bool inState(pid_t pid, char state) {
  return eventually([pid, state] {
    const auto fields = procStat(pid);
    return !fields.empty() && (fields[0][0] == state || (state == 'T' && fields[0][0] == 't'));
  });
}

bool blockedInWait(pid_t pid) {
  return eventually([pid] { return asleepInWait(pid); });
}

bool blockedInWrite(pid_t pid) {
  return eventually([pid] { return inWrite(pid); });
}

bool blockedOnOutput(pid_t pid) {
  return eventually([pid] { return waitingToWrite(pid); });
}

std::vector<pid_t> sessionMembers(pid_t session) {
  std::vector<pid_t> members;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const pid_t pid = pidOf(entry.path().filename());
    const auto fields = pid > 0 ? procStat(pid) : std::vector<std::string>{};
    // A process may end between the listing and the read of its stat; its fields are then empty,
    // and the size check skips it.
    if (fields.size() > 3 && fields[3] == std::to_string(session)) {
      members.push_back(pid);
    }
  }
  return members;
}

pid_t liveInSession(pid_t session, const std::string& name) {
  for (const pid_t pid : sessionMembers(session)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    const auto fields = procStat(pid);
    // An ended but unreaped process still has its entry and name in /proc, so state Z has to be
    // ruled out.
    if (std::getline(comm, command) && command == name && !fields.empty() && fields[0] != "Z") {
      return pid;
    }
  }
  return -1;
}

void killSession(pid_t session) {
  // The negative pid reaches only the leader's own process group. A shell with job control puts
  // its jobs in other groups, which the loop then finds by session.
  kill(-session, SIGKILL);
  for (const pid_t pid : sessionMembers(session)) {
    kill(pid, SIGKILL);
  }
}

TerminalRun::TerminalRun(const TerminalSetup& setup) {
  winsize size{};
  size.ws_col = setup.columns;
  termios modes = setup.modes.value_or(termios{});
  // forkpty makes the child a session leader, so pid_ serves as the session's id too. A null modes
  // pointer keeps the new terminal's default settings.
  pid_ = forkpty(&master_, nullptr, setup.modes ? &modes : nullptr, &size);
  if (pid_ == 0) {
    if (setup.nonBlocking) {
      // The flag belongs to the open file description, which the child's three standard streams
      // share, so output stops blocking as well.
      fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    }
    if (setup.unopenable) {
      fchmod(STDIN_FILENO, 0);  // nobody may open it; as root, before execChild's user
    }
    execChild(setup.child);
  }
}

TerminalRun::~TerminalRun() {
  // Once reaped, its pid may be another's, and so may the session's id.
  if (pid_ > 0 && !reaped_) {
    killSession(pid_);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  }
}

void TerminalRun::type(const std::string& keys) const {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("could not type " + keys);
  }
}

std::size_t TerminalRun::readUntil(const std::string& text, std::size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  std::size_t at = 0;
  // Searches what has already arrived before reading more, and again from the same position after
  // each read, so text split between two reads is still found.
  while ((at = screen_.find(text, from)) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !readSome()) {
      return std::string::npos;
    }
  }
  return at;
}

int TerminalRun::finish() {
  // Draining comes before reaping: a program with much output would block on a full terminal and
  // never end. The loop also stops after 10 s of silence.
  while (readSome()) {
  }
  return reap(seconds(10));
}

int TerminalRun::reap(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t ended{};
    // With WNOHANG the call returns 0 for a child still running too, leaving si_pid at 0, hence
    // the second test. WNOWAIT leaves the child unreaped for the waitpid below.
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        ended.si_pid == pid_) {
      killSession(pid_);
      int status = 0;
      waitpid(pid_, &status, 0);
      reaped_ = true;
      return status;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
}

int TerminalRun::hangUp() {
  close(master_);
  // Keeps the destructor from closing the same number again, which may belong to another
  // descriptor by then.
  master_ = -1;
  return reap(seconds(10));
}

void TerminalRun::signal(int sig) const { kill(pid_, sig); }

void TerminalRun::resize(unsigned short columns) const {
  winsize size{};
  size.ws_col = columns;
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
    throw std::runtime_error(std::string("could not resize the terminal: ") + std::strerror(errno));
  }
}

bool TerminalRun::readSome() {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, 10000) <= 0) {
    return false;
  }
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    return false;  // EIO once the program has gone
  }
  screen_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killedBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

Shell::Shell(const std::string& folder, bool lineEditing)
    : run_({.child = {.argv = lineEditing
                                  ? std::vector<std::string>{"bash", "--norc", "--noprofile", "-i"}
                                  : std::vector<std::string>{"bash", "--norc", "--noprofile",
                                                             "--noediting", "-i"},
                      .env = {{"TERM", "xterm"},
                              {"NO_COLOR", std::nullopt},
                              {"PS1", prompt},
                              {"HISTFILE", ""},
                              {"LC_ALL", "C"},  // the job notices read below are in English
                              {"YEARCAL", YEARCAL_PROGRAM}}}}),
      ready_(run_.started() && run_.readUntil(prompt) != std::string::npos) {
  if (ready_ && folder != ".") {
    ready_ = waitFor(prompt, enter("cd '" + folder + "'")) != std::string::npos;
  }
}

std::size_t Shell::enter(const std::string& line) {
  const std::size_t from = run_.screen().size();
  run_.type(line + "\r");
  const std::size_t at = run_.readUntil(line + "\r\n", from);
  // Skips the echoed line and its CR LF: "echo hi" echoed at 40 gives 40 + 7 + 2 = 49.
  return at == std::string::npos ? at : at + line.size() + 2;
}

std::size_t Shell::waitFor(const std::string& text, std::size_t from) {
  // Passing npos through lets callers chain waits and check only the last result.
  return from == std::string::npos ? from : run_.readUntil(text, from);
}

pid_t Shell::program() const { return liveInSession(run_.pid(), "yearcal"); }

std::string Shell::lastStatus() {
  const std::size_t from = enter("echo \"status=$?\"");
  const std::size_t at = waitFor("status=", from);
  const std::size_t end = waitFor("\r\n", at);
  if (at == std::string::npos || end == std::string::npos ||
      waitFor(prompt, end) == std::string::npos) {
    return "?";
  }
  // The 7 is the length of "status=": with it at 100 and the line end at 108, one character is
  // taken from 107.
  return run_.screen().substr(at + 7, end - at - 7);
}

std::size_t Shell::sync() {
  // What echo prints, and not the line typed: its number is outside it.
  // Not waited for as enter() waits for a line's echo, whole: the report
  // of a job that stopped meanwhile may come in the middle of it.
  const std::string mark = "sync-" + std::to_string(++syncs_) + "-done";
  const std::size_t from = run_.screen().size();
  // The third call types "echo sync-$((3))-done" and waits for "sync-3-done", which the echo of
  // the typed line does not contain. The growing number tells this mark from those of earlier
  // calls.
  run_.type("echo sync-$((" + std::to_string(syncs_) + "))-done\r");
  const std::size_t printed = waitFor(mark + "\r\n", from);
  const std::size_t next = waitFor(prompt, printed);
  return next == std::string::npos ? next : next + std::string(prompt).size();
}

}  // namespace yearcal::test
