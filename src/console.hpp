// The platform layer, a file for each platform (console_posix.cpp,
// console_windows.cpp): standard input as the reply's reader needs it, the
// write to standard output, and how the colours (blue text on a bright
// white background) are set.
#pragma once

#include <cstddef>

#include "output.hpp"
#include "reply.hpp"

namespace yearcal::console {

// Standard input, as the reply's reader reads it (src/reply.hpp), on this
// platform: what it is, found when it is made, before the question, and the
// calls that the reader makes on it.
// - On Linux and the BSDs a terminal is read through a descriptor of its
//   own, opened again by its name and non-blocking, so that a read of a
//   line that a stop dropped finds nothing instead of waiting for the next;
//   only where that descriptor reads the same terminal: not a pty's master,
//   nor a standard input that is not open for reading, which are read as
//   they are. A continue after a stop is caught from the making to
//   release(), and a wait also wakes on it.
// - On Windows a console is read a line at a time, a pipe a byte at a time
//   in binary mode, a CR LF still one line end; nothing waits, and nothing
//   is caught.
// What it holds is let go by release(), and by no destructor: one would
// need the C++ library's unwinding.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class StandardInput final : public InputPort {
 public:
  StandardInput();

  [[nodiscard]] InputKind kind() const { return kind_; }
  // Standard output is a terminal: the question asked again is seen there.
  [[nodiscard]] bool questionSeen() const { return seen_; }

  Read read(char* into, std::size_t size) override;
  bool mode(TerminalMode& m) override;
  int wait(bool brief) override;
  int giveBack(std::size_t count) override;
  void takeLineFeed() override;
  int continues() override;
  int continuesBeforeOutput() override;
  bool inForeground() override;
  void release() override;

 private:
  InputKind kind_ = InputKind::stream;
  bool seen_ = false;
  int fd_ = 0;  // what is read: standard input, or the terminal's own descriptor
};

// An Output sink for standard output (the context is unused): one write per
// call, straight to the descriptor where there is one, so that no second
// buffer stands between a line and its reader.
bool writeStandardOutput(void* unused, const char* data, std::size_t size);

// Sets the colours, before the question, and says how the output must be
// framed for standard output. On Windows the console's "color f1 " command
// colours the whole window, and the output is plain. Elsewhere nothing is
// set here: at a terminal that wants colour every write carries its own,
// and lines end as the terminal needs.
[[nodiscard]] Output::Framing setColours();

// A console window of our own closes the moment we exit, before anyone has
// read the calendar: there, waits for Enter first. Elsewhere does nothing.
void pauseIfOwnWindow();

}  // namespace yearcal::console
