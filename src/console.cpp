#include "console.hpp"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "output.hpp"

namespace yearcal::console {

Source replySource() {
  struct _stat64 status {};
  if (_fstat64(_fileno(stdin), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
    return Source::file;
  }
  return _isatty(_fileno(stdin)) != 0 ? Source::terminal : Source::stream;
}

bool writeStandardOutput(void* /*unused*/, const char* data, std::size_t size) {
  // Through the C stream, whose text mode turns each line end into CR LF.
  if (writeToFile(stdout, data, size)) {
    return true;
  }
  // The C runtime reports a pipe whose reader has gone as EINVAL; say it in
  // the same words as everywhere else.
  if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA ||
      _doserrno == ERROR_PIPE_NOT_CONNECTED) {
    errno = EPIPE;
  }
  return false;
}

void setColours() {
  // The window keeps these colours after we exit, as the color command does
  // at the prompt. Whatever the command makes of it, the calendar goes on.
  static_cast<void>(std::system("color f1 "));  // NOLINT(cert-env33-c): fixed command line
}

}  // namespace yearcal::console

#else

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace yearcal::console {

Source replySource() {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    return Source::file;
  }
  return isatty(STDIN_FILENO) != 0 ? Source::terminal : Source::stream;
}

bool writeStandardOutput(void* /*unused*/, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// Blue text on a bright white background, and back to the terminal's own.
constexpr char blueOnWhite[] = "\x1b[34;107m";
constexpr char ownColours[] = "\x1b[0m";

// Signals that end the process, and those that stop it until SIGCONT.
constexpr std::array<int, 4> endingSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr std::array<int, 3> stoppingSignals{SIGTSTP, SIGTTIN, SIGTTOU};

// Set before the colours are sent, so that a signal on the way still gives
// them back; cleared once the end of the run has given them back.
volatile std::sig_atomic_t coloursOn = 0;

bool wantsColour() {
  if (isatty(STDOUT_FILENO) == 0) {
    return false;
  }
  const char* noColor = std::getenv("NO_COLOR");  // NOLINT(concurrency-mt-unsafe)
  if (noColor != nullptr && noColor[0] != '\0') {
    return false;
  }
  const char* term = std::getenv("TERM");  // NOLINT(concurrency-mt-unsafe)
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

// Only write(2) on the way: this also runs inside the signal handlers.
template <std::size_t N>
void send(const char (&sequence)[N]) {
  static_cast<void>(writeStandardOutput(nullptr, sequence, N - 1));
}

// Every signal we catch, so that no handler runs inside another.
sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : endingSignals) {
    sigaddset(&set, s);
  }
  for (const int s : stoppingSignals) {
    sigaddset(&set, s);
  }
  return set;
}

void restoreAtExit() {
  std::fflush(stdout);  // the fatal stop's message comes before the reset
  const sigset_t handled = handledSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &handled, &previous);
  coloursOn = 0;
  send(ownColours);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handledSignals();
  // A read or write that a stop interrupted goes on after SIGCONT.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void resetToDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

extern "C" void endOnSignal(int signal) {
  if (coloursOn != 0) {
    send(ownColours);
  }
  // Die of the same signal once this handler returns, so the parent sees
  // how we ended.
  resetToDefault(signal);
  raise(signal);
}

extern "C" void stopOnSignal(int signal) {
  const int savedErrno = errno;
  if (coloursOn != 0) {
    send(ownColours);
  }
  // Stop here by the default action, as the shell expects ...
  resetToDefault(signal);
  sigset_t self;
  sigemptyset(&self);
  sigaddset(&self, signal);
  sigprocmask(SIG_UNBLOCK, &self, nullptr);
  raise(signal);
  // ... and once continued, be ready for the next stop.
  handle(signal, stopOnSignal);
  errno = savedErrno;
}

extern "C" void resumeOnSignal(int /*signal*/) {
  const int savedErrno = errno;
  if (coloursOn != 0) {
    send(blueOnWhite);  // whatever ran meanwhile may have changed them
  }
  errno = savedErrno;
}

void catchSignal(int signal, void (*handler)(int)) {
  struct sigaction previous {};
  sigaction(signal, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) {
    return;  // whoever started us wants this signal ignored; leave it so
  }
  handle(signal, handler);
}

}  // namespace

void setColours() {
  if (!wantsColour()) {
    return;
  }
  // Restoring is arranged first, so no way out is left without it.
  std::atexit(restoreAtExit);
  for (const int s : endingSignals) {
    catchSignal(s, endOnSignal);
  }
  for (const int s : stoppingSignals) {
    catchSignal(s, stopOnSignal);
  }
  catchSignal(SIGCONT, resumeOnSignal);
  coloursOn = 1;
  send(blueOnWhite);
}

}  // namespace yearcal::console

#endif
