// The platform layer: what standard input is, how the reply is read from it,
// the write to standard output, and how the colours (blue text on a bright
// white background) are set.
#pragma once

#include <cstddef>

#include "output.hpp"
#include "run.hpp"

namespace yearcal::console {

// What standard input is connected to.
[[nodiscard]] Source replySource();

// Sets up standard input's stream for `source`, so that it takes nothing
// past the reply from a pipe or a terminal.
void prepareReply(Source source);

// What the dialogue needs while it waits for the reply: the waits for
// input, at a terminal the question asked again after Ctrl-Z and fg, and a
// file's offset left just after what the reply used, for the next reader.
[[nodiscard]] ReplyHooks replyHooks();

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
