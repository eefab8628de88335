#include "console.hpp"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace yearcal::console {

void prepareReply(Source source) {
  if (source == Source::file) {
#ifdef _WIN32
    // Offsets are exact only in binary mode: in text mode, the position of
    // a buffered stream is wrong for a file with LF line ends.
    static_cast<void>(_setmode(_fileno(stdin), _O_BINARY));
#endif
    // A reply is a few characters; a small buffer of our own spares the C
    // library sizing and allocating one. releaseReply() puts back what it
    // took too many.
    static char replyBuffer[128];
    std::setvbuf(stdin, replyBuffer, _IOFBF, sizeof replyBuffer);
  } else {
    // A pipe or a terminal cannot be given back what a buffer took too
    // many: one byte per read, so that the rest stays for the next reader.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
  }
}

void releaseReply(Source source) {
  if (source == Source::file) {
    // Seeking to where the stream stands moves the file's own offset there.
    static_cast<void>(std::fseek(stdin, 0, SEEK_CUR));
  }
}

}  // namespace yearcal::console

#ifdef _WIN32

#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

namespace yearcal::console {

Source replySource() {
  struct _stat64 status {};
  if (_fstat64(_fileno(stdin), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
    return Source::file;
  }
  return _isatty(_fileno(stdin)) != 0 ? Source::terminal : Source::stream;
}

bool waitForInput() { return false; }  // the C runtime has no non-blocking descriptors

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

Output::Colours setColours() {
  // The window keeps these colours after we exit, as the color command does
  // at the prompt. Whatever the command makes of it, the calendar goes on.
  static_cast<void>(std::system("color f1 "));
  return Output::Colours::none;
}

namespace {

// Started from Explorer, Win+R or "start": the console was made for us
// alone, and both standard streams are it.
bool ownWindow() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0 ||
      GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
    return false;
  }
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

void pauseIfOwnWindow() {
  if (!ownWindow()) {
    return;
  }
  std::fputs("\nPress Enter to close this window.", stdout);
  std::fflush(stdout);
  int c = 0;
  do {
    c = std::getchar();
  } while (c != '\n' && c != EOF);
}

}  // namespace yearcal::console

#else

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace yearcal::console {

namespace {

// Waits until `fd` is ready for `events`; false when poll itself fails.
bool waitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  int n = 0;
  while ((n = poll(&p, 1, -1)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

}  // namespace

Source replySource() {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    return Source::file;
  }
  return isatty(STDIN_FILENO) != 0 ? Source::terminal : Source::stream;
}

bool waitForInput() { return waitUntilReady(STDIN_FILENO, POLLIN); }

bool writeStandardOutput(void* /*unused*/, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    // EAGAIN: a descriptor left non-blocking, with the reader behind.
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && waitUntilReady(STDOUT_FILENO, POLLOUT)))) {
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

Output::Colours setColours() {
  if (isatty(STDOUT_FILENO) == 0) {
    return Output::Colours::none;
  }
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') {
    return Output::Colours::none;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    return Output::Colours::none;
  }
  return Output::Colours::blueOnWhite;
}

void pauseIfOwnWindow() {}  // a terminal's window outlives the programs in it

}  // namespace yearcal::console

#endif
