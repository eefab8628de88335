// The platform layer: what standard input is, the write to standard output
// and the console's colours (blue text on a bright white background).
#pragma once

#include <cstddef>

#include "run.hpp"

namespace yearcal::console {

// What standard input is connected to.
[[nodiscard]] Source replySource();

// An Output sink for standard output (the context is unused): one write per
// call, straight to the descriptor where there is one, so that no second
// buffer stands between a line and its reader.
bool writeStandardOutput(void* unused, const char* data, std::size_t size);

// Sets the colours once, before the question. On Windows this is the
// console's "color f1 " command. Elsewhere it is an escape sequence, sent
// only to a terminal that wants colour, and the terminal gets its own
// colours back however the process ends.
void setColours();

}  // namespace yearcal::console
