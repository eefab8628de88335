// The platform layer, a file for each platform (console_posix.cpp,
// console_windows.cpp): the standard streams as the reply's reader and the
// output need them, and how the colours (blue text on a bright white
// background) are set.
#pragma once

#include <cstddef>

#include "output.hpp"
#include "reply.hpp"

namespace yearcal::console {

// Standard input, as the reply's reader reads it (src/reply.hpp), and
// standard output, as the Output writes it, on this platform: what they
// are, found when this is made, before the question, and the calls that
// the reader makes. The output goes through here too (write()), since the
// continues that came while a write was held with none of it out came
// before what it held, which the reader must know.
// - On Linux and the BSDs a terminal is read through a descriptor of its
//   own, opened again by its name and non-blocking, so that a read of a
//   line that a stop dropped finds nothing instead of waiting for the next;
//   only where that descriptor reads the same terminal: not a pty's master,
//   nor a standard input that is not open for reading, which are read as
//   they are. A continue after a stop is caught from the making to
//   release(), SIGCONT unblocked meanwhile, and a wait also wakes on it.
//   A socket that keeps message boundaries, and on Linux a pipe whose next
//   buffer is a packet, is read a message at a time.
// - On Windows a console is read a line at a time, a pipe a byte at a time
//   in binary mode, a CR LF still one line end; nothing waits, and nothing
//   is caught.
// What it holds is let go by release(), and by no destructor: one would
// need the C++ library's unwinding.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class StandardStreams final : public InputPort {
 public:
  StandardStreams();

  [[nodiscard]] InputKind kind() const { return kind_; }
  // Standard output is a terminal: the question asked again is seen there.
  [[nodiscard]] bool questionSeen() const { return seen_; }

  Read read(char* into, std::size_t size) override;
  bool mode(TerminalMode& m) override;
  Messages messages() override;
  int wait(bool brief) override;
  int giveBack(std::size_t count) override;
  void takeLineFeed() override;
  int asking() override;
  int continues() override;
  int continuesBeforeOutput() override;
  bool inForeground() override;
  void release() override;

  // An Output sink for standard output, the context a StandardStreams: one
  // write per call, straight to the descriptor where there is one, so that
  // no second buffer stands between a line and its reader.
  static bool write(void* streams, const char* data, std::size_t size);

 private:
  InputKind kind_ = InputKind::stream;
  bool seen_ = false;
  int fd_ = 0;  // what is read: standard input, or the terminal's own descriptor
  // How a stream keeps what is written to it apart.
  enum class Stream {
    bytes,     // not at all: a byte at a time loses nothing
    pipe,      // a pipe, whose next buffer may be a packet
    messages,  // a datagram or packet socket: every read takes a message
  };
  Stream stream_ = Stream::bytes;
  int continuesBeforeOutput_ = 0;
};

// Sets the colours, before the question, and says how the output must be
// framed for standard output. On Windows the console's "color f1 " command
// colours the whole window, and the output is plain. Elsewhere nothing is
// set here: at a terminal that wants colour every write carries its own,
// and lines end as the terminal shows them when the calendar begins.
[[nodiscard]] Output::Framing setColours();

// A console window of our own closes the moment we exit, before anyone has
// read the calendar: there, waits for Enter first. Elsewhere does nothing.
void pauseIfOwnWindow();

}  // namespace yearcal::console
