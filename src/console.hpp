// The console's colours: blue text on a bright white background.
#pragma once

namespace yearcal::console {

// Sets the colours once, before the question. On Windows this is the
// console's "color f1 " command. Elsewhere it is an escape sequence, sent
// only to a terminal that wants colour, and the terminal gets its own
// colours back however the process ends.
void setColours();

}  // namespace yearcal::console
