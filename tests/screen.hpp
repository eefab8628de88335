// What the program shows at a terminal, worked out from the golden files:
// the question, the colours of every write, the padding of every line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launch.hpp"
#include "words.hpp"

namespace yearcal::test {

// The question as the program asks it at a terminal: the cursor waits
// after it in the terminal's own colours.
inline const std::string askedInColour = blueOnWhite + question + ownColours;
// The same asked again after a stop: at the start of its row.
inline const std::string askedAgainInColour = blueOnWhite + "\r" + question + ownColours;

// The terminal turns each line end into CR LF.
std::string onScreen(const std::string& text);

// The screen without its control sequences: the text a person reads.
// A control sequence is ESC [, parameters (digits, ';', '?') and one letter.
std::string withoutEscapes(const std::string& screen);

// The spaces after a coloured line of `length` characters at a terminal
// `columns` wide (0: unknown): up to the calendar's 21 columns; at a
// narrower terminal, up to the end of the line's last row, and one whole
// row for an empty line.
std::size_t padding(std::size_t length, unsigned short columns);

// The calendar of a golden file as it follows the reply, at a terminal
// `columns` wide (0: unknown) when the reply was read: the line end of the
// question, then the lines of the golden file after it, each painted,
// padded and given back. `echoed`: the terminal echoed the reply's line
// end, so the question's line end pads a fresh row.
std::string colouredCalendar(const std::string& goldenFile, unsigned short columns,
                             bool echoed = true);
std::string colouredCalendar2024(unsigned short columns = 0, bool echoed = true);

// The same where the terminal did not echo the reply's line end: raw mode,
// a reply from a pipe, or one that Ctrl-D ended.
std::string unechoedCalendar2024();

// The plain calendar of 2024 as it follows the echo of the reply.
std::string calendar2024();

// A character as a terminal that knows only eight colours shows it.
struct Cell {
  char c;
  int fg;  // 30-37, or 0 for the terminal's own
  int bg;  // 40-47, or 0
};

// The printable characters of `screen` from `from` on, with the colours
// such a terminal gives them: it knows SGR 0, 30-37 and 40-47 and ignores
// the rest (107 among them) and every other control sequence.
std::vector<Cell> inEightColours(const std::string& screen, std::size_t from);

// The last escape sequence on the screen before `end`.
std::string lastEscapeBefore(const std::string& screen, std::size_t end);

// How often `part` is in `text` from `from` on.
std::size_t occurrences(const std::string& text, const std::string& part, std::size_t from);

}  // namespace yearcal::test
