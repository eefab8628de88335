#include "console.hpp"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32

#include <io.h>
#include <sys/stat.h>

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
  return writeToFile(stdout, data, size);
}

void setColours() {
  // The window keeps these colours after we exit, as the color command does
  // at the prompt. Whatever the command makes of it, the calendar goes on.
  static_cast<void>(std::system("color f1 "));  // NOLINT(cert-env33-c): fixed command line
}

}  // namespace yearcal::console

#else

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

// Only write(2) on the way: this also runs inside a signal handler.
void writeRaw(const char* text, std::size_t size) {
  static_cast<void>(writeStandardOutput(nullptr, text, size));
}

void restoreAtExit() {
  std::fflush(stdout);  // the fatal stop's message comes before the reset
  writeRaw(ownColours, sizeof ownColours - 1);
}

extern "C" void restoreOnSignal(int signal) {
  writeRaw(ownColours, sizeof ownColours - 1);
  // Die of the same signal, so the parent sees how we ended.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void catchSignal(int signal) {
  struct sigaction previous {};
  sigaction(signal, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) {
    return;  // whoever started us wants this signal ignored; leave it so
  }
  struct sigaction action {};
  action.sa_handler = restoreOnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void setColours() {
  if (!wantsColour()) {
    return;
  }
  // Restoring is arranged first, so no way out is left without it.
  std::atexit(restoreAtExit);
  catchSignal(SIGINT);
  catchSignal(SIGTERM);
  writeRaw(blueOnWhite, sizeof blueOnWhite - 1);
}

}  // namespace yearcal::console

#endif
