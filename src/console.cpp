#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace yearcal::console {

namespace {

using Kind = ReplyReader::Next::Kind;

// The bytes of Ctrl-C and Ctrl-D, which a raw terminal hands on as typed.
constexpr char ctrlC = '\x03';
constexpr char ctrlD = '\x04';

ReplyReader::Next failed(int error) { return {Kind::failed, 0, error}; }

}  // namespace

// The reply's path, on every platform: fill() reads, next() hands on a
// character at a time, finish() takes the rest of the line or gives a file
// back what the reply did not use.

ReplyReader::Next StandardInput::remember(Next n) {
  fresh_ = n.startsOver();  // the question is asked again before the next call
  last_ = n;
  return n;
}

ReplyReader::Next StandardInput::next() {
  if (fresh_) {
    // A continue that came before the question was out asks nothing again.
    answered_ = continuesSeen();
    fresh_ = false;
  }
  if (begin_ == end_) {
    // A terminal's line that Ctrl-D ended ends the reply with it.
    if (source_ == Source::terminal && last_.kind == Kind::character && !lineGoesOn_ &&
        !newlineEnded_) {
      return remember({Kind::end});
    }
    Next instead;
    if (!fill(instead)) {
      return remember(instead);
    }
  }
  const char c = buffer_[begin_++];
  if (source_ == Source::rawTerminal && (c == ctrlC || c == ctrlD)) {
    return remember({Kind::cancelled});
  }
  return remember({Kind::character, c});
}

ReplyReader::Next StandardInput::dropRestOfLine() {
  const bool raw = source_ == Source::rawTerminal;
  for (;;) {
    while (begin_ < end_) {
      const char c = buffer_[begin_++];
      if (c == '\n' || (raw && c == '\r')) {
        newlineEnded_ = c == '\n';
        return {Kind::end};
      }
      if (raw && (c == ctrlC || c == ctrlD)) {
        return {Kind::cancelled};
      }
    }
    if (!raw && !lineGoesOn_) {
      return {Kind::end};  // Ctrl-D ended it
    }
    // The year is read by now: the end of the input or a failure only ends
    // the line.
    Next instead;
    if (!fill(instead)) {
      return instead.startsOver() ? remember(instead) : Next{Kind::end};
    }
  }
}

ReplyReader::Next StandardInput::finish() {
  Next result{Kind::end};
  const bool character = last_.kind == Kind::character;
  switch (source_) {
    case Source::file:
      // What was read past the reply, the character that ended it included.
      result = giveBack(static_cast<long>(end_ - begin_) + (character ? 1 : 0));
      break;
    case Source::terminal:
    case Source::rawTerminal:
      if (character && last_.c != '\n' && !(source_ == Source::rawTerminal && last_.c == '\r')) {
        result = dropRestOfLine();
        if (result.startsOver()) {
          return result;  // read on
        }
      } else if (character) {
        newlineEnded_ = last_.c == '\n';
      }
      break;
    case Source::stream:
      break;  // what ended the number cannot be given back
  }
  release();
  return result;
}

bool StandardInput::echoedLineEnd() const { return echoes_ && newlineEnded_; }

void StandardInput::took(std::size_t count) {
  begin_ = 0;
  end_ = count;
  if (source_ == Source::terminal) {
    newlineEnded_ = buffer_[end_ - 1] == '\n';
    lineGoesOn_ = end_ == buffer_.size() && !newlineEnded_;
  }
}

}  // namespace yearcal::console

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace yearcal::console {

// The C runtime has no non-blocking descriptors, a console no raw mode and
// no job control: no waits, and nothing asked again.
StandardInput::StandardInput() {
  struct _stat64 status {};
  if (_fstat64(0, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
    // Offsets are exact only in binary mode. Elsewhere text mode turns CR LF
    // into the LF that ends a line.
    static_cast<void>(_setmode(0, _O_BINARY));
    source_ = Source::file;
  } else if (_isatty(0) != 0) {
    source_ = Source::terminal;
  }
}

int StandardInput::continuesSeen() { return 0; }  // none are caught

bool StandardInput::fill(Next& instead) {
  // A console hands on its line whole; a pipe gives a byte at a time.
  const auto want = static_cast<unsigned>(source_ == Source::stream ? 1 : buffer_.size());
  const int n = _read(fd_, buffer_.data(), want);
  if (n <= 0) {
    instead = n == 0 ? Next{Kind::end} : failed(errno);
    return false;
  }
  took(static_cast<std::size_t>(n));
  return true;
}

ReplyReader::Next StandardInput::giveBack(long count) const {
  if (count > 0 && _lseeki64(fd_, -count, SEEK_CUR) < 0) {
    return failed(errno);
  }
  return {Kind::end};
}

void StandardInput::release() {}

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
#include <cstdint>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The wake-up's writing end, for the SIGCONT handler; -1: none.
volatile std::sig_atomic_t wakeWriter = -1;
// Continues caught so far; written by the handler alone.
volatile std::sig_atomic_t continues = 0;
// What SIGCONT did before it was caught.
struct sigaction continueBefore {};

}  // namespace

extern "C" {
// Counts the continue, and wakes the wait that a continue between the wait
// and the read could not interrupt: the byte stays in the pipe until the
// wait sees it.
static void noteContinue(int /*signal*/) {
  const int saved = errno;
  continues = continues + 1;
  if (wakeWriter >= 0) {
    const char byte = 0;
    // A full pipe has woken the wait already.
    [[maybe_unused]] const ssize_t written = ::write(wakeWriter, &byte, 1);
  }
  errno = saved;
}
}

namespace yearcal::console {

namespace {

// A pipe with both ends non-blocking and closed on exec; false when one
// cannot be made.
bool makeWakeUp(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    return false;
  }
  const auto usable = [](int end) {
    return end < FD_SETSIZE && fcntl(end, F_SETFL, O_NONBLOCK) == 0 &&
           fcntl(end, F_SETFD, FD_CLOEXEC) == 0;
  };
  if (std::all_of(std::begin(ends), std::end(ends), usable)) {
    return true;
  }
  close(ends[0]);
  close(ends[1]);
  return false;
}

// The terminal on standard input, opened afresh, non-blocking: a read of a
// line that a stop dropped then finds nothing instead of waiting for the
// next. O_NONBLOCK is never set on the descriptor shared with the shell, which
// a program that dies would leave set. -1 where it cannot be opened (another
// user's terminal).
int openTerminal(dev_t terminal) {
  std::array<char, 256> name{};  // /dev/pts/N, /dev/ttys00N ...
  if (ttyname_r(STDIN_FILENO, name.data(), name.size()) != 0) {
    return -1;
  }
  const int fd = open(name.data(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && (fd >= FD_SETSIZE || fstat(fd, &status) != 0 || status.st_rdev != terminal)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

StandardInput::StandardInput() {
  struct stat status {};
  const bool known = fstat(STDIN_FILENO, &status) == 0;
  if (known && S_ISREG(status.st_mode)) {
    source_ = Source::file;
    return;
  }
  termios modes{};
  if (!known || tcgetattr(STDIN_FILENO, &modes) != 0) {
    return;  // a stream
  }
  const bool cooked = (modes.c_lflag & ICANON) != 0;
  source_ = cooked ? Source::terminal : Source::rawTerminal;
  // Linux's poll and select see such a terminal as readable only once VMIN
  // keys are there, though a read takes what there is.
  terminal_.briefWaits = !cooked && modes.c_cc[VMIN] > 1 && modes.c_cc[VTIME] == 0;
  terminal_.pollingReads = !cooked && modes.c_cc[VMIN] == 0;
  echoes_ = ((modes.c_lflag & ECHO) != 0 || (cooked && (modes.c_lflag & ECHONL) != 0)) &&
            (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
  terminal_.seen = isatty(STDOUT_FILENO) != 0;

  const int own = openTerminal(status.st_rdev);
  if (own >= 0) {
    fd_ = own;
    terminal_.own = true;
  }
  int ends[2] = {-1, -1};
  if (makeWakeUp(ends)) {
    terminal_.wake = ends[0];
    wakeWriter = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = noteContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read that waits is interrupted
  terminal_.catching = sigaction(SIGCONT, &action, &continueBefore) == 0;
}

int StandardInput::continuesSeen() { return continues; }

bool StandardInput::fill(Next& instead) {
  // A cooked terminal hands on one line per read, and a file gives back what
  // it gave too many; a pipe or a raw terminal cannot: a byte at a time.
  const bool whole = source_ == Source::file || source_ == Source::terminal;
  const std::size_t want = whole ? buffer_.size() : 1;
  for (;;) {
    if (terminal_.catching && continues != answered_) {
      // In the background a read makes the terminal stop us (SIGTTIN), and
      // fg's continue brings us back here: only in the foreground is the
      // question asked again, where it is seen.
      const pid_t foreground = tcgetpgrp(fd_);  // -1: not our controlling terminal
      if (foreground == -1 || foreground == getpgrp()) {
        answered_ = continues;
        instead = {terminal_.seen ? Kind::askedAgain : Kind::startedOver};
        return false;
      }
    }
    const ssize_t n = ::read(fd_, buffer_.data(), want);
    if (n > 0) {
      took(static_cast<std::size_t>(n));
      return true;
    }
    const int why = n < 0 ? errno : 0;
    if (why == EINTR) {
      continue;
    }
    // A raw terminal with VMIN 0 has nothing yet, unless it hung up.
    termios modes{};
    const bool nothingYet = n == 0 && terminal_.pollingReads && tcgetattr(fd_, &modes) == 0;
    if (n == 0 && !nothingYet) {
      instead = {Kind::end};
      return false;
    }
    if (n < 0 && why != EAGAIN) {
      instead = failed(why);
      return false;
    }
    // Waits for the input, or for the wake-up after a continue. The read
    // decides what came: a pipe's end, a socket's reset, a terminal's hang-up.
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(fd_, &ready);
    if (terminal_.wake >= 0) {
      FD_SET(terminal_.wake, &ready);
    }
    timeval brief{0, 100'000};  // a tenth of a second
    const int woken = select((terminal_.wake > fd_ ? terminal_.wake : fd_) + 1, &ready, nullptr,
                             nullptr, terminal_.briefWaits ? &brief : nullptr);
    if (woken < 0 && errno != EINTR && errno != EAGAIN) {
      instead = failed(errno);
      return false;
    }
    if (woken > 0 && terminal_.wake >= 0 && FD_ISSET(terminal_.wake, &ready)) {
      char bytes[16];
      while (::read(terminal_.wake, bytes, sizeof bytes) > 0) {
      }
    }
  }
}

ReplyReader::Next StandardInput::giveBack(long count) const {
  // A seek that failed leaves the offset where it was: an interrupted one
  // can be made again.
  while (count > 0 && lseek(fd_, -count, SEEK_CUR) < 0) {
    if (errno != EINTR && errno != EAGAIN) {
      return failed(errno);
    }
  }
  return {Kind::end};
}

void StandardInput::release() {
  if (terminal_.catching) {
    // A continue still to come takes the old action.
    sigaction(SIGCONT, &continueBefore, nullptr);
    terminal_.catching = false;
  }
  if (terminal_.wake >= 0) {
    close(wakeWriter);
    wakeWriter = -1;
    close(terminal_.wake);
    terminal_.wake = -1;
  }
  if (terminal_.own) {
    close(fd_);
    fd_ = STDIN_FILENO;
    terminal_.own = false;
  }
}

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

// Standard output's width in columns; 0 when the terminal does not say.
std::int32_t terminalWidth() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace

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
    framing.terminalWidth = terminalWidth;  // asked when the calendar begins
  }
  return framing;
}

void pauseIfOwnWindow() {}  // a terminal's window outlives the programs in it

}  // namespace yearcal::console

#endif
