// The reader of the reply, without a platform: what each read of standard
// input gave is handed on to the dialogue a character at a time; a reply
// takes whole lines at a terminal, a byte at a time from a stream, and a
// buffer at a time from a file, which is given back what the reply did not
// use. The platform's half, an InputPort, only reads, waits, opens and lets
// go, and says what the system says: the terminal's mode at each read, and
// the continues that its SIGCONT handler caught. Every decision is made
// here, where a test can drive it in memory.
#pragma once

#include <array>
#include <cstddef>

#include "run.hpp"

namespace yearcal {

// What standard input is, for how it is read.
enum class InputKind {
  file,      // a regular file: a buffer at a time, the rest given back
  stream,    // a pipe, a socket, a pty's master, a device: a byte at a time
  terminal,  // a terminal: a line at a time where it hands on lines, else a byte
};

// The settings of a terminal that the reader goes by, at one moment. The
// defaults are a new terminal's: lines, echo, LF shown as CR LF.
struct TerminalMode {
  bool lines = true;           // ICANON: a read hands on one line, whole
  bool extended = true;        // IEXTEN: VEOL2 ends a line too
  bool external = false;       // EXTPROC: lines are edited elsewhere; keys come as typed
  unsigned char minimum = 1;   // VMIN: without lines, a read waits for as many keys
  unsigned char time = 0;      // VTIME, in tenths of a second
  unsigned char eol = 0;       // VEOL: a character that ends a line besides LF
  unsigned char eol2 = 0;      // VEOL2
  unsigned char disabled = 0;  // _POSIX_VDISABLE: the value of a slot that is off
  bool echo = true;            // ECHO
  bool echoControl = true;     // ECHOCTL: control characters echoed as ^X
  bool echoNewline = false;    // ECHONL: a line's LF echoed without ECHO too
  bool crToNl = true;          // ICRNL: a typed CR arrives as LF
  bool ignoreCr = false;       // IGNCR: a typed CR is dropped
  bool post = true;            // OPOST: the output flags below apply
  bool nlToCrNl = true;        // ONLCR: LF is shown as CR LF
  bool crToNlOut = false;      // OCRNL: CR is shown as LF
};

// What the reader asks of the platform. One call each, which only does what
// it says: the reader decides what comes of it. (Here: no input, nothing
// caught. Not left pure, which would need the C++ library's handler for a
// pure call.)
class InputPort {
 public:
  // What one read gave.
  struct Read {
    enum class Kind {
      data,         // `size` characters, one at least
      end,          // none: the end of the input (or, at a terminal, see below)
      nothingYet,   // none yet: a descriptor that does not wait (EAGAIN)
      interrupted,  // a signal's handler ran (EINTR)
      failed,       // `error` is the errno
    };
    Kind kind = Kind::end;
    std::size_t size = 0;
    int error = 0;
  };

  InputPort(const InputPort&) = delete;
  InputPort& operator=(const InputPort&) = delete;
  InputPort(InputPort&&) = delete;
  InputPort& operator=(InputPort&&) = delete;

  // One read of at most `size` characters into `into`.
  virtual Read read(char* /*into*/, std::size_t /*size*/) { return {}; }

  // The terminal's mode at this moment, into `now`; false where it cannot
  // be read, as once the terminal has hung up.
  virtual bool mode(TerminalMode& /*now*/) { return false; }

  // Waits until the input may have something, or a continue was caught;
  // for a tenth of a second at most when `brief`. 0, or the errno of a wait
  // that failed.
  virtual int wait(bool /*brief*/) { return 0; }

  // Moves a file's offset back by `count` characters: 0, or the errno.
  virtual int giveBack(std::size_t /*count*/) { return 0; }

  // A stream's reply ended with CR: takes the LF after it, where the
  // platform's streams end lines with CR LF and the LF is there already.
  // Never waits for it.
  virtual void takeLineFeed() {}

  // Continues caught so far, a count that only grows; and the count as it
  // was at the last write of standard output that a continue interrupted
  // before any of it was out. What that write held came after them.
  virtual int continues() { return 0; }
  virtual int continuesBeforeOutput() { return 0; }

  // Whether our process group is in the terminal's foreground, or the
  // terminal is not our controlling one: only there is the question seen.
  virtual bool inForeground() { return true; }

  // Lets go of what was opened and caught for the reply.
  virtual void release() {}

 protected:
  InputPort() = default;
  // Not virtual, which would need the C++ library's delete: no port is
  // destroyed through this class.
  ~InputPort() = default;
};

// The reply read through a port. Its states, from the question to finish():
//
// - The buffer holds [begin_, end_) of the last chunk read: empty at first.
// - At a terminal, line_ says how that chunk's line ends:
//     keys    read as keys (a byte, or a chunk whose mode changed while it
//             was read): the line ends at the first CR or LF, and a Ctrl-C
//             or Ctrl-D byte cancels the reply;
//     ended   a whole line, its last character a line end (LF, VEOL, VEOL2);
//     cut     a whole line that Ctrl-D ended: the reply ends with it;
//     goesOn  as much of a line as the buffer holds: more of it follows.
//   Elsewhere line_ is none.
// - asked_: the continues as they were when the question was last asked,
//   just before its write (asking()). One that comes after that, and not
//   while the write was held with none of it out, asks the question again
//   before the next read (or starts the reply over without it, where the
//   question is not seen), in the foreground only. continued() alone
//   decides it.
// - Once finish() has given `end` the port is released, and echo_ says how
//   the line's end was echoed.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class InputReader final : public ReplyReader {
 public:
  // `questionSeen`: standard output is the terminal, where the question
  // asked again is seen.
  InputReader(InputPort& port, InputKind kind, bool questionSeen) noexcept
      : port_(port), kind_(kind), seen_(questionSeen) {}

  // Inline, each: with no virtual function out of line, the class's
  // vtable and type information are made wherever it is used, in code
  // compiled with RTTI (the tests, the sanitizers' checks) and without.
  void asking() override { asked_ = port_.continues(); }
  Next next() override { return nextCharacter(); }
  Next finish() override { return finishReply(); }
  [[nodiscard]] Echo echoedLineEnd() const override { return echo_; }

  // A terminal's line whole: Linux takes 4095 characters and the line end
  // (MAX_CANON says 255 there, but is not the limit).
  static constexpr std::size_t bufferSize = 4096;

 private:
  enum class Line { none, keys, ended, cut, goesOn };

  Next nextCharacter();
  Next finishReply();

  // Reads what comes next into the buffer; false, with what came instead,
  // when nothing did.
  bool fill(Next& instead);
  // Whether a continue that asks again has come: see asked_.
  bool continued();
  // A terminal's mode before a read and after it, where they could be read.
  struct Modes {
    TerminalMode before;
    TerminalMode after;
    bool knownBefore = false;
    bool knownAfter = false;
  };
  // The buffer holds `count` new characters, read as `modes` say;
  // `asLines`: a whole line was asked for.
  void took(std::size_t count, const Modes& modes, bool asLines);
  // Takes the rest of a terminal's line after the reply.
  Next restOfLine();
  // The line ended with `c`, which the terminal echoed as mode_ says.
  void lineEnded(char c);
  Next remember(Next n);

  InputPort& port_;
  InputKind kind_;
  bool seen_;
  Line line_ = Line::none;
  TerminalMode mode_;  // the mode at the last read
  int asked_ = 0;
  Next last_;  // what next() gave last
  Echo echo_ = Echo::none;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<char, bufferSize> buffer_{};
};

}  // namespace yearcal
