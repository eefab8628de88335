// The dialogue of one run: the question, the reply and the year's calendar.
#pragma once

#include <cstdint>
#include <cstdio>

#include "output.hpp"

namespace yearcal {

// Exit statuses.
inline constexpr int exitOk = 0;       // the calendar was written
inline constexpr int exitFailure = 1;  // no usable year, the reply unreadable, or output lost
// disaster() exits with -1, which a shell sees as 255.

// The reply, a character at a time. The platform's reader owns the input:
// its buffering and waits, how much of it a reply takes, and at a terminal
// what a stop and a continue do to what was typed.
class ReplyReader {
 public:
  // What comes next.
  struct Next {
    enum class Kind {
      character,  // `c`
      end,        // the end of the input
      failed,     // the input could not be read: `error` is the errno
      cancelled,  // Ctrl-C or Ctrl-D at a raw terminal: no year
      // A stop dropped what was typed: the reply starts over, after the
      // question asked again.
      askedAgain,
      // The same, where the question would not be seen (standard output
      // is not a terminal): the reply starts over without it.
      startedOver,
    };
    Kind kind = Kind::end;
    char c = 0;
    int error = 0;

    // Whether the reply starts over, with or without the question.
    [[nodiscard]] constexpr bool startsOver() const noexcept {
      return kind == Kind::askedAgain || kind == Kind::startedOver;
    }
  };

  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;
  ReplyReader(ReplyReader&&) = delete;
  ReplyReader& operator=(ReplyReader&&) = delete;

  // Where the terminal's echo of the reply left the cursor, and so where
  // the line end after it starts.
  struct Echo {
    enum class Cursor {
      // On the question's row, `columns` past the question: what was echoed
      // stayed there (nothing at all, or a line that Ctrl-D ended).
      afterReply,
      rowStart,    // at the start of a fresh row below: Enter echoed as CR LF
      belowReply,  // on the row below, short of its end: LF echoed without CR
      // Anywhere on the question's rows, over their text: a CR was echoed,
      // or what was echoed is not known (keys typed ahead, never echoed).
      unknown,
    };
    Cursor cursor = Cursor::afterReply;
    std::int32_t columns = 0;
  };

  // The question is about to be written, the first time or again: a stop
  // from here on may drop what is typed after it.
  virtual void asking() = 0;

  // The reply's next character, or what came instead. Called once the
  // question is out, each time it is asked.
  virtual Next next() = 0;

  // The reply is read: the last character given, if any, is the first
  // that is not part of it. Takes the rest of a terminal's line, leaves a
  // file's offset just after the reply, and lets go of what the reader
  // holds. Gives `end`, or what came instead on the rest of the line:
  // `cancelled`, `askedAgain` or `startedOver` (then read on with next()),
  // or `failed` when the file could not be given back what the reply did
  // not use.
  virtual Next finish() = 0;

  // Where the echo of the reply left the cursor. Asked after finish().
  [[nodiscard]] virtual Echo echo() const = 0;

 protected:
  ReplyReader() = default;
  // Not virtual, which would need the C++ library's delete: no reader is
  // destroyed through this class.
  ~ReplyReader() = default;
};

// Asks for a year on `out`, reads the reply from `reader`, finishes it, and
// writes the year's calendar to `out`. Problems go to `err` as one
// "yearcal: ..." line each. A question that cannot be written is not waited
// on for a reply. Returns the exit status.
[[nodiscard]] int run(ReplyReader& reader, Output& out, std::FILE* err);

}  // namespace yearcal
