// The reader of the reply, without a platform: what each read of standard
// input gave is handed on to the dialogue a character at a time; a reply
// takes whole lines at a terminal, a byte or a whole message at a time from
// a stream, and a buffer at a time from a file, which is given back what
// the reply did not use. The platform's half, an InputPort, only reads,
// waits, seeks and lets go, and says what the system says: the terminal's
// mode at each read, whether a stream keeps message boundaries, and the
// continues that its SIGCONT handler caught. Every decision is made here,
// where a test can drive it in memory.
#pragma once

#include <array>
#include <cstddef>

#include "run.hpp"

namespace yearcal {

// What standard input is, for how it is read.
enum class InputKind {
  file,      // a regular file: a buffer at a time, the rest given back
  stream,    // a pipe, a socket, a pty's master, a device: a byte, or a message, at a time
  terminal,  // a terminal: a line at a time where it hands on lines, else a byte
};

// The settings of a terminal that the reader goes by, at one moment, named
// after their termios flags. The defaults are a new terminal's: lines,
// echo, LF shown as CR LF.
struct TerminalMode {
  bool icanon = true;          // a read hands on one line, whole
  bool iexten = true;          // VEOL2 ends a line too
  bool extproc = false;        // lines are edited, and echoed, elsewhere; keys come as typed
  unsigned char vmin = 1;      // without ICANON, a read waits for as many keys
  unsigned char vtime = 0;     // in tenths of a second
  unsigned char veol = 0;      // a character that ends a line besides LF
  unsigned char veol2 = 0;     // another, with IEXTEN
  unsigned char vdisable = 0;  // _POSIX_VDISABLE: the value of a slot that is off
  bool echo = true;            // typed characters are echoed
  bool echoctl = true;         // control characters echoed as ^X
  bool echonl = false;         // a line's LF echoed without ECHO too
  bool icrnl = true;           // a typed CR arrives as LF
  bool opost = true;           // the output flags below apply
  bool onlcr = true;           // LF shown as CR LF
  bool ocrnl = false;          // CR shown as LF
};

// What the reader asks of the platform. One call each, which only does what
// it says: the reader decides what comes of it. Every call is the port's to
// make: a port that leaves one out does not compile.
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

  // Whether the next read of a stream takes one message whole, as a
  // datagram or packet socket's and a packet pipe's does, and loses what
  // it had no room for; `unknown`: a pipe that holds nothing yet to judge by.
  enum class Messages { no, yes, unknown };

  InputPort(const InputPort&) = delete;
  InputPort& operator=(const InputPort&) = delete;
  InputPort(InputPort&&) = delete;
  InputPort& operator=(InputPort&&) = delete;

  // One read of at most `size` characters into `into`.
  virtual Read read(char* into, std::size_t size) = 0;

  // The terminal's mode at this moment, into `now`; false where it cannot
  // be read, as once the terminal has hung up.
  virtual bool mode(TerminalMode& now) = 0;

  // What the next read of a stream takes (see Messages); asked just before it.
  virtual Messages messages() = 0;

  // Waits until the input may have something, or a continue was caught;
  // for a tenth of a second at most when `brief`. 0, or the errno of a wait
  // that failed.
  virtual int wait(bool brief) = 0;

  // Moves a file's offset back by `count` characters: 0, or the errno.
  virtual int giveBack(std::size_t count) = 0;

  // A stream's reply ended with CR: takes the LF after it, where the
  // platform's streams end lines with CR LF and the LF is there already.
  // Never waits for it.
  virtual void takeLineFeed() = 0;

  // The question is about to be written, the first time or again: the
  // continues caught so far, which came before it.
  virtual int asking() = 0;

  // Continues caught so far, a count that only grows; and the count as it
  // was just before the last write of standard output put its first
  // character out. That write held back what it had until then: the
  // continues up to there came before it was out. (The port writes
  // standard output too, as the Output's sink, to know that.)
  virtual int continues() = 0;
  virtual int continuesBeforeOutput() = 0;

  // Whether our process group is in the terminal's foreground, or the
  // terminal is not our controlling one: only there is the question seen.
  virtual bool inForeground() = 0;

  // Lets go of what was opened and caught for the reply.
  virtual void release() = 0;

 protected:
  InputPort() = default;
  // Not virtual, which would need the C++ library's delete: no port is
  // destroyed through this class.
  ~InputPort() = default;
};

// The reply read through a port. Its states, from the question to finish():
//
// - The buffer holds [begin_, end_) of the last chunk read: empty at first.
// - line_ says how that chunk's line ends:
//     none     a byte of a stream, or a file's buffer: nothing to take after the reply;
//     message  a stream's message whole: what the reply leaves of it is lost;
//     keys     a terminal's, read as keys (a byte, or a chunk whose mode
//              changed while it was read): the line ends at the first CR
//              or LF, and a Ctrl-C or Ctrl-D byte cancels the reply;
//     ended    a whole line, its last character a line end (LF, VEOL, VEOL2);
//     cut      a whole line with no line end, that did not fill the buffer:
//              one that Ctrl-D ended, or keys typed ahead while the
//              terminal did not hand on lines, which it hands on so once it
//              does again. No read tells the two apart. The reply reads on
//              past it, as a number may go on; where the number ended in
//              it, the rest of the line is dropped;
//     goesOn   as much of a line as the buffer holds: more of it follows.
// - mode_: the terminal's mode at the last read, by which its chunk is taken.
// - last_: what next() gave last. Once the reply is read, a character there
//   is the first past it, which a file is given back and which may have
//   ended a terminal's line already.
// - asked_: the continues as they were when the question was last asked
//   (asking()). One that comes after that, and not while the question's
//   write was held with none of it out, asks the question again before the
//   next read (or starts the reply over without it, where the question is
//   not seen), in the foreground only. continued() alone decides it.
// - echo_: where the terminal's echo of what was read since the question
//   has left the cursor, as each chunk's mode says; a cut line's echo is
//   unknown, as keys typed ahead were never echoed. The reply's start over
//   forgets it.
// - Once finish() has given `end` the port is released.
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
  void asking() override { asked_ = port_.asking(); }
  Next next() override { return nextCharacter(); }
  Next finish() override { return finishReply(); }
  [[nodiscard]] Echo echo() const override { return echo_; }

  // A terminal's line whole: Linux takes 4095 characters and the line end
  // (MAX_CANON says 255 there, but is not the limit). A stream's message
  // is cut there too.
  static constexpr std::size_t bufferSize = 4096;

 private:
  enum class Line { none, message, keys, ended, cut, goesOn };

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
  // `whole`: a whole line, or a message, was asked for.
  void took(std::size_t count, const Modes& modes, bool whole);
  // Takes the rest of a terminal's line after the reply.
  Next restOfLine();
  Next remember(Next n);

  InputPort& port_;
  InputKind kind_;
  bool seen_;
  Line line_ = Line::none;
  TerminalMode mode_;
  Next last_;
  int asked_ = 0;
  Echo echo_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<char, bufferSize> buffer_{};
};

}  // namespace yearcal
