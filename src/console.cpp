#include "console.hpp"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32

namespace yearcal::console {

void setColours() {
  // The window keeps these colours after we exit, as the color command does
  // at the prompt. Whatever the command makes of it, the calendar goes on.
  static_cast<void>(std::system("color f1 "));  // NOLINT(cert-env33-c): fixed command line
}

}  // namespace yearcal::console

#else

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace yearcal::console {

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

void writeRaw(const char* text, std::size_t size) {
  // write(2) alone: this also runs inside a signal handler.
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, size);
    if (n <= 0) {
      return;
    }
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void restoreAtExit() {
  std::fflush(stdout);  // the calendar's last bytes come before the reset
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
