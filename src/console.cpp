#include "console.hpp"

#include <cerrno>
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

namespace {

// Leaves a file's offset just after what the reply used, for the next
// reader; false, with errno saying why, when it cannot be put there.
bool releaseReply(std::FILE* in, Source source) {
  if (source != Source::file) {
    return true;
  }
  // Seeking to where the stream stands moves the file's own offset there.
  // The C library seeks by what it holds unread, and a seek that failed
  // leaves both where they were: an interrupted one can be tried again.
  int failed = 0;
  do {
    errno = 0;
    failed = std::fseek(in, 0, SEEK_CUR);
  } while (failed != 0 && (errno == EINTR || errno == EAGAIN));
  return failed == 0;
}

}  // namespace

}  // namespace yearcal::console

#ifdef _WIN32

#include <sys/stat.h>
#include <windows.h>

namespace yearcal::console {

Source replySource() {
  struct _stat64 status {};
  if (_fstat64(_fileno(stdin), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
    return Source::file;
  }
  return _isatty(_fileno(stdin)) != 0 ? Source::terminal : Source::stream;
}

// The C runtime has no non-blocking descriptors, a console no raw mode and
// no job control: nothing to wait for, only the offset to put back.
ReplyHooks replyHooks() { return {.releaseReply = releaseReply}; }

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

Output::Framing setColours() {
  // The window keeps these colours after we exit, as the color command does
  // at the prompt. Whatever the command makes of it, the calendar goes on.
  static_cast<void>(std::system("color f1 "));
  return {};  // the C stream's text mode writes CR LF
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
  // The console's own keys, not standard input: an Enter typed ahead while
  // the calendar was written, or the end of the reply's input, would close
  // the window at once. Only an Enter pressed from now on does.
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  if (FlushConsoleInputBuffer(console) == 0) {
    return;  // no console input: no key will come
  }
  INPUT_RECORD event{};
  DWORD count = 0;
  while (ReadConsoleInputW(console, &event, 1, &count) != 0) {  // else: no key will come
    if (count != 1 || event.EventType != KEY_EVENT) {
      continue;
    }
    // The record is a union: EventType says that it holds a key.
    const KEY_EVENT_RECORD& key =
        event.Event.KeyEvent;  // NOLINT(cppcoreguidelines-pro-type-union-access)
    if (key.bKeyDown != 0 && key.wVirtualKeyCode == VK_RETURN) {
      return;
    }
  }
}

}  // namespace yearcal::console

#else

#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "layout.hpp"

// Set when SIGCONT came while the program waited for a terminal's reply.
static volatile std::sig_atomic_t continuedFlag = 0;

extern "C" {
static void noteContinued(int /*signal*/) { continuedFlag = 1; }
}

namespace yearcal::console {

namespace {

// Waits until `fd` is ready for `events`; false when poll itself fails.
bool waitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  int n = 0;
  // EAGAIN: the kernel was short of memory for a moment.
  while ((n = poll(&p, 1, -1)) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  return n > 0;
}

// Whether standard input, as poll found it, has something to read. A
// terminal that was hung up is readable for ever with nothing to read: its
// POLLERR tells it apart from a pipe that still holds the rest.
bool readable(const pollfd& p) {
  errno = 0;
  return (p.revents & POLLIN) != 0 && (p.revents & (POLLERR | POLLNVAL)) == 0;
}

bool waitForInput() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, -1) < 0) {
    // EINTR: read again, and see what the signal was; EAGAIN: the kernel
    // was short of memory for a moment.
    return errno == EINTR || errno == EAGAIN;
  }
  return readable(p);
}

// What SIGCONT did, and the signal mask, before we caught it: put back once
// the reply is read.
struct sigaction continueBefore {};
sigset_t maskBefore;

// SIGCONT alone, to hold back or let in.
sigset_t continueOnly() {
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  return cont;
}

void catchContinue() {
  struct sigaction action {};
  action.sa_handler = noteContinued;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait is interrupted, and the question asked again
  continuedFlag = 0;
  sigaction(SIGCONT, &action, &continueBefore);
  // Held back but while awaitTerminal waits, which lets it in atomically: a
  // continue that came anywhere else would be handled on the way into a
  // read, which would then wait for a line that the terminal dropped.
  const sigset_t cont = continueOnly();
  sigprocmask(SIG_BLOCK, &cont, &maskBefore);
}

void releaseContinue() {
  // The old action first: a continue still held back then takes it.
  sigaction(SIGCONT, &continueBefore, nullptr);
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
}

bool awaitTerminal() {
  const sigset_t cont = continueOnly();
  sigset_t waiting;
  sigprocmask(SIG_BLOCK, &cont, &waiting);
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);  // -1: not our controlling terminal
  if (foreground != -1 && foreground != getpgrp()) {
    // In the background only a read makes the terminal stop us (SIGTTIN),
    // and we stop in it: the continue that fg sends then interrupts it.
    sigprocmask(SIG_UNBLOCK, &cont, nullptr);
    return true;
  }
  sigdelset(&waiting, SIGCONT);
  pollfd p{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    if (ppoll(&p, 1, nullptr, &waiting) > 0) {
      return readable(p);
    }
    if (errno == EINTR && continuedFlag != 0) {
      return true;  // the caller asks again
    }
    if (errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
}

bool continued() {
  bool was = continuedFlag != 0;
  continuedFlag = 0;
  // One still held back counts too, and is taken here instead of by the
  // handler.
  sigset_t pending;
  if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1) {
    const sigset_t cont = continueOnly();
    const timespec now{};
    was = sigtimedwait(&cont, nullptr, &now) == SIGCONT || was;
  }
  return was;
}

// Colours unless the user or the terminal's type says no: a TERM that is
// unset or empty names no type that escape sequences can be trusted to.
bool wantsColours() {
  const char* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && noColor[0] != '\0') {
    return false;
  }
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

Source replySource() {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    return Source::file;
  }
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) {
    return Source::stream;
  }
  return (modes.c_lflag & ICANON) != 0 ? Source::terminal : Source::rawTerminal;
}

ReplyHooks replyHooks() {
  return {waitForInput, catchContinue, releaseContinue, continued, releaseReply, awaitTerminal};
}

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

Output::Framing setColours() {
  Output::Framing framing;
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) {
    return framing;  // not a terminal: the plain text
  }
  // Raw mode, or stty -onlcr: the terminal moves down without going back.
  framing.carriageReturn = (modes.c_oflag & OPOST) == 0 || (modes.c_oflag & ONLCR) == 0;
  if (wantsColours()) {
    framing.colours = Output::Colours::blueOnWhite;
    winsize size{};
    framing.fieldWidth = fieldWidth(ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0);
  }
  return framing;
}

void pauseIfOwnWindow() {}  // a terminal's window outlives the programs in it

}  // namespace yearcal::console

#endif
