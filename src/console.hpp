// The platform layer: the reply read from standard input, the write to
// standard output, and how the colours (blue text on a bright white
// background) are set.
#pragma once

#include <array>
#include <cstddef>

#include "output.hpp"
#include "run.hpp"

namespace yearcal::console {

// The reply on standard input, read as its source needs:
// - a regular file a buffer at a time, its offset put back just after the
//   reply by finish();
// - a pipe, a socket or any other stream a byte at a time, so that the rest
//   stays for the next reader;
// - a terminal a line at a time (a byte at a time in raw mode), its whole
//   line taken and no more. On Linux and the BSDs it is read through a
//   descriptor of its own, non-blocking, and a continue after a stop is
//   caught from the reader's making to its finish(): the terminal drops
//   what was typed before Ctrl-Z, so after fg the reply starts over.
// Descriptors left non-blocking are waited on; interrupted calls are made
// again. One at a time: a continue is noted for the one that catches it.
// What it holds is let go by finish(), and by no destructor: one would need
// the C++ library's unwinding.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class StandardInput final : public ReplyReader {
 public:
  // Made before the question, which a stop may then precede.
  StandardInput();

  Next next() override;
  Next finish() override;
  [[nodiscard]] bool echoedLineEnd() const override;

 private:
  enum class Source { file, stream, terminal, rawTerminal };

  // Reads what comes next into the buffer; false, with what came instead,
  // when nothing did.
  bool fill(Next& instead);
  // The buffer holds `count` new characters.
  void took(std::size_t count);
  // Takes the rest of a terminal's line after the reply.
  Next dropRestOfLine();
  // Puts a file's offset back by what was read but not used: `end`, or
  // `failed` when it cannot be put there.
  [[nodiscard]] Next giveBack(long count) const;
  // Continues caught so far.
  static int continuesSeen();
  // Lets go of the terminal's descriptor, the wake-up and SIGCONT.
  void release();
  Next remember(Next n);

  Source source_ = Source::stream;
  int fd_ = 0;  // what is read: standard input, or the terminal's own descriptor
  // At a terminal, on Linux and the BSDs.
  struct Terminal {
    bool own = false;           // fd_ was opened here
    int wake = -1;              // the wake-up's reading end, or -1
    bool catching = false;      // a continue is caught
    bool seen = false;          // standard output is a terminal: the question is seen there
    bool briefWaits = false;    // raw, VMIN over 1, no VTIME: a wait does not see every key
    bool pollingReads = false;  // raw with VMIN 0: a read that finds nothing returns 0
  } terminal_;
  bool echoes_ = false;        // the terminal echoes a line end as a new row
  bool fresh_ = true;          // the question was just asked
  bool lineGoesOn_ = false;    // a terminal's line was longer than the buffer
  bool newlineEnded_ = false;  // a terminal's line ended with LF, not Ctrl-D or CR
  int answered_ = 0;           // continues that asked again, or came before the question
  Next last_;                  // what next() gave last
  std::size_t begin_ = 0;      // the buffer's unread part
  std::size_t end_ = 0;
  // A terminal's line whole: Linux takes 4095 characters and the line end
  // (MAX_CANON says 255 there, but is not the limit).
  std::array<char, 4096> buffer_{};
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
