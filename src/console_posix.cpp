// The platform layer on Linux, the BSDs and macOS.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console.hpp"

namespace {

// The wake-up's writing end, for the SIGCONT handler; -1: none.
volatile std::sig_atomic_t wakeWriter = -1;
// Continues caught so far; written by the handler alone.
volatile std::sig_atomic_t continues = 0;

// What the reader holds at a terminal besides its descriptor.
int wakeReader = -1;                 // the wake-up's reading end, or -1
bool catching = false;               // a continue is caught
struct sigaction continueBefore {};  // what SIGCONT did before it was caught
sigset_t maskBefore{};               // and the signal mask, which may have blocked it

// A pipe of our own that a pipe's next buffer is copied into, to see
// whether it is a packet: {-1, -1} until one is needed.
int lookAhead[2] = {-1, -1};

}  // namespace

extern "C" {
// Counts the continue, and wakes the wait that a continue between the read
// and the wait could not interrupt: the byte stays in the pipe until the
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
// cannot be made, or would not fit in a select's set.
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

// Whether standard input is open for reading. Where it is not, it is read
// as it is, and gives EBADF, as a closed one does.
bool openForReading() {
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// The terminal on standard input, opened afresh, non-blocking: a read of a
// line that a stop dropped then finds nothing instead of waiting for the
// next. O_NONBLOCK is never set on the descriptor shared with the shell,
// which a program that dies would leave set. -1 where it cannot be opened
// (another user's terminal), or would not fit in a select's set.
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

StandardStreams::StandardStreams() {
  struct stat status {};
  const bool known = fstat(STDIN_FILENO, &status) == 0;
  if (known && S_ISREG(status.st_mode)) {
    kind_ = InputKind::file;
    return;
  }
  if (known && S_ISSOCK(status.st_mode)) {
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
        (type == SOCK_DGRAM || type == SOCK_SEQPACKET)) {
      stream_ = Stream::messages;
    }
    return;
  }
  if (known && S_ISFIFO(status.st_mode)) {
    stream_ = Stream::pipe;
    return;
  }
  termios modes{};
  // A pty's master answers for its terminal, but its reads give what the
  // terminal writes: a stream. ptsname() succeeds on a master alone; its
  // name would open a new pty.
  if (!known || tcgetattr(STDIN_FILENO, &modes) != 0 || ptsname(STDIN_FILENO) != nullptr) {
    return;
  }
  kind_ = InputKind::terminal;
  seen_ = isatty(STDOUT_FILENO) != 0;
  // Opened again only where the name opens what standard input reads.
  const int own = openForReading() ? openTerminal(status.st_rdev) : -1;
  if (own >= 0) {
    fd_ = own;
  }
  int ends[2] = {-1, -1};
  if (makeWakeUp(ends)) {
    wakeReader = ends[0];
    wakeWriter = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = noteContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read that waits is interrupted
  catching = sigaction(SIGCONT, &action, &continueBefore) == 0;
  if (catching) {
    // A mask that blocks SIGCONT is inherited across exec, and would keep
    // the handler from ever running. A continue pending since before is
    // caught here, before the question, and asks nothing.
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_UNBLOCK, &cont, &maskBefore);
  }
}

InputPort::Read StandardStreams::read(char* into, std::size_t size) {
  const ssize_t n = ::read(fd_, into, size);
  if (n > 0) {
    return {Read::Kind::data, static_cast<std::size_t>(n)};
  }
  if (n == 0) {
    return {Read::Kind::end};
  }
  if (errno == EINTR) {
    return {Read::Kind::interrupted};
  }
  if (errno == EAGAIN) {  // EWOULDBLOCK too, on Linux, macOS and the BSDs
    return {Read::Kind::nothingYet};
  }
  return {Read::Kind::failed, 0, errno};
}

bool StandardStreams::mode(TerminalMode& m) {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) {
    return false;
  }
  const auto on = [](tcflag_t flags, tcflag_t flag) { return (flags & flag) != 0; };
  m = TerminalMode{};
  m.icanon = on(t.c_lflag, ICANON);
  m.iexten = on(t.c_lflag, IEXTEN);
#ifdef EXTPROC  // Linux and the BSDs; not in POSIX
  m.extproc = on(t.c_lflag, EXTPROC);
#endif
  m.vmin = t.c_cc[VMIN];
  m.vtime = t.c_cc[VTIME];
  m.veol = t.c_cc[VEOL];
  m.veol2 = t.c_cc[VEOL2];
  m.vdisable = _POSIX_VDISABLE;
  m.echo = on(t.c_lflag, ECHO);
  m.echoctl = on(t.c_lflag, ECHOCTL);
  m.echonl = on(t.c_lflag, ECHONL);
  m.icrnl = on(t.c_iflag, ICRNL);
  m.opost = on(t.c_oflag, OPOST);
  m.onlcr = on(t.c_oflag, ONLCR);
  m.ocrnl = on(t.c_oflag, OCRNL);
  return true;
}

namespace {

// Whether a pipe's next buffer is a packet, which a read takes whole (on
// Linux, where a writer that set O_DIRECT writes packets; the reading end
// does not show it, and any write may be one). tee() copies the buffers
// into a pipe of our own, packets still, and consumes nothing: a byte
// read from there takes all of a packet, and one byte of anything else.
InputPort::Messages packetAhead() {
#ifdef SPLICE_F_NONBLOCK
  using Messages = InputPort::Messages;
  if (lookAhead[0] < 0 && pipe2(lookAhead, O_NONBLOCK | O_CLOEXEC) != 0) {
    return Messages::no;  // no pipe to look with: a byte at a time
  }
  // Past the reader's buffer: a packet that does not fit is cut there.
  constexpr std::size_t enough = InputReader::bufferSize + 1;
  const ssize_t copied = tee(STDIN_FILENO, lookAhead[1], enough, SPLICE_F_NONBLOCK);
  if (copied <= 0) {
    // Nothing yet, with a writer still there; or the end, or no tee here,
    // which a read of a byte finds out.
    return copied < 0 && errno == EAGAIN ? Messages::unknown : Messages::no;
  }
  char first = 0;
  int left = 0;
  const bool packet = ::read(lookAhead[0], &first, 1) == 1 &&
                      ioctl(lookAhead[0], FIONREAD, &left) == 0 && left < copied - 1;
  std::array<char, enough> rest{};
  while (::read(lookAhead[0], rest.data(), rest.size()) > 0) {
  }
  return packet ? Messages::yes : Messages::no;
#else
  return InputPort::Messages::no;
#endif
}

}  // namespace

InputPort::Messages StandardStreams::messages() {
  switch (stream_) {
    case Stream::messages:
      return Messages::yes;
    case Stream::pipe:
      return packetAhead();
    case Stream::bytes:
      break;
  }
  return Messages::no;
}

int StandardStreams::wait(bool brief) {
  // Waits for the input, or for the wake-up after a continue. Both fit in
  // a select's set: neither is made otherwise, and standard input is 0.
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(fd_, &ready);
  if (wakeReader >= 0) {
    FD_SET(wakeReader, &ready);
  }
  timeval tenth{0, 100'000};
  const int woken =
      select(std::max(wakeReader, fd_) + 1, &ready, nullptr, nullptr, brief ? &tenth : nullptr);
  if (woken < 0) {
    return errno == EINTR || errno == EAGAIN ? 0 : errno;
  }
  if (woken > 0 && wakeReader >= 0 && FD_ISSET(wakeReader, &ready)) {
    char bytes[16];
    while (::read(wakeReader, bytes, sizeof bytes) > 0) {
    }
  }
  return 0;
}

int StandardStreams::giveBack(std::size_t count) {
  // A seek that failed leaves the offset where it was: an interrupted one
  // can be made again.
  while (lseek(fd_, -static_cast<off_t>(count), SEEK_CUR) < 0) {
    if (errno != EINTR && errno != EAGAIN) {
      return errno;
    }
  }
  return 0;
}

void StandardStreams::takeLineFeed() {}  // a line ends with LF alone here

int StandardStreams::asking() { return ::continues; }

int StandardStreams::continues() { return ::continues; }

int StandardStreams::continuesBeforeOutput() { return continuesBeforeOutput_; }

bool StandardStreams::inForeground() {
  const pid_t foreground = tcgetpgrp(fd_);  // -1: not our controlling terminal
  return foreground == -1 || foreground == getpgrp();
}

void StandardStreams::release() {
  if (catching) {
    // A continue still to come takes the old action, under the old mask.
    sigaction(SIGCONT, &continueBefore, nullptr);
    sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    catching = false;
  }
  for (int& end : lookAhead) {
    if (end >= 0) {
      close(end);
      end = -1;
    }
  }
  if (wakeReader >= 0) {
    close(wakeWriter);
    wakeWriter = -1;
    close(wakeReader);
    wakeReader = -1;
  }
  if (fd_ != STDIN_FILENO) {
    close(fd_);
    fd_ = STDIN_FILENO;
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

// How the terminal on standard output shows what is written, now.
bool display(Output::Display& d) {
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) {
    return false;
  }
  winsize size{};
  d.columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  d.opost = (modes.c_oflag & OPOST) != 0;
  d.onlcr = (modes.c_oflag & ONLCR) != 0;
  d.ocrnl = (modes.c_oflag & OCRNL) != 0;
  return true;
}

}  // namespace

bool StandardStreams::write(void* streams, const char* data, std::size_t size) {
  auto& self = *static_cast<StandardStreams*>(streams);
  bool begun = false;
  while (size > 0) {
    if (!begun) {
      // None of it is out yet: the continues caught so far came before it.
      self.continuesBeforeOutput_ = ::continues;
    }
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // EAGAIN: a descriptor left non-blocking, with the reader behind.
    if (n < 0 && errno == EAGAIN && waitUntilReady(STDOUT_FILENO, POLLOUT)) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    begun = true;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Output::Framing setColours() {
  Output::Framing framing;
  if (isatty(STDOUT_FILENO) == 0) {
    return framing;  // not a terminal: the plain text
  }
  // Lines end as the terminal shows them when the calendar begins: raw
  // mode, or stty -onlcr, moves down without going back.
  framing.display = display;
  if (wantsColours()) {
    framing.colours = Output::Colours::blueOnWhite;
  }
  return framing;
}

void pauseIfOwnWindow() {}  // a terminal's window outlives the programs in it

}  // namespace yearcal::console
