// The dialogue of one run: the question, the reply and the year's calendar.
#pragma once

#include <cstdio>

#include "output.hpp"

namespace yearcal {

// Exit statuses.
inline constexpr int exitOk = 0;       // the calendar was written
inline constexpr int exitFailure = 1;  // no usable year, the reply unreadable, or output lost
// disaster() exits with -1, which a shell sees as 255.

// Where the reply comes from, which decides how much of the input a run takes.
// Reading always stops at the first character that cannot continue the
// number; the caller sets up `in` so that nothing past that is taken.
enum class Source {
  file,      // a regular file: buffered, its offset put back after the number
  stream,    // a pipe, a socket, anything that cannot seek: read a byte at a time
  terminal,  // the rest of the reply's line is read too, so none of it reaches the shell
  // A terminal in raw mode (no ICANON): the reply's line ends at CR or LF,
  // Ctrl-C or Ctrl-D in it ends the run with no year, and a read that finds
  // nothing is waited out.
  rawTerminal,
};

// What the dialogue needs of the platform while it waits for the reply.
// Any hook may be null, as in a run in memory.
struct ReplyHooks {
  // Waits after a read that found nothing: one that would have blocked (a
  // descriptor left non-blocking), or a raw terminal's that returned
  // nothing. True when there may be something to read; false when nothing
  // will come, errno then 0 at the end of the input or saying why the wait
  // failed.
  bool (*waitForInput)() = nullptr;
  // From before the question to after the last read of a terminal's reply:
  // meanwhile a continue after a stop (Ctrl-Z, then fg) ends the wait for
  // the reply (see awaitTerminal).
  void (*catchContinue)() = nullptr;
  void (*releaseContinue)() = nullptr;
  // Whether the program was continued since the last call: then the typed
  // reply was lost, and the question is asked again.
  bool (*continued)() = nullptr;
  // Called once, right after the reply is read and before anything more is
  // written, so that a run that dies while it writes leaves the rest of the
  // input to the next reader all the same (a file's offset just after what
  // the reply used). False, with errno saying why, when that failed.
  bool (*releaseReply)(std::FILE* in, Source source) = nullptr;
  // At a terminal, before each read: waits until there is something to
  // read, or until a continue came (see `continued`), which is let in only
  // meanwhile. False when nothing will come, errno then 0 at the end of the
  // input or saying why the wait failed.
  bool (*awaitTerminal)() = nullptr;
};

// Asks for a year on `out`, reads the reply from `in` and writes the year's
// calendar to `out`. Problems go to `err` as one "yearcal: ..." line each.
// A question that cannot be written is not waited on for a reply.
// Returns the exit status.
[[nodiscard]] int run(std::FILE* in, Source source, Output& out, std::FILE* err,
                      const ReplyHooks& hooks = {});

}  // namespace yearcal
