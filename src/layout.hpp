// The text of a year's calendar: its title, then each month's header and
// day grid. It writes to the output it is given, where a line end hands
// each line on as soon as it is complete.
#pragma once

#include <cstdint>

#include "calendar.hpp"
#include "output.hpp"

namespace yearcal {

// A grid row holds one week: daysInWeek cells of 3 characters, a number
// right-aligned in width 2 followed by one space.
inline constexpr std::int32_t cellWidth = 3;

// The width of a month block, and so of the calendar.
inline constexpr std::int32_t calendarWidth = daysInWeek * cellWidth;

// A newline, then the line is handed on.
void lineEnd(Output& out);

// `count` spaces; nothing for a count of 0 or less.
void skip(Output& out, std::int32_t count);

// The indentation that puts the next cell under `weekday`.
void skipToDay(Output& out, std::int32_t weekday);

// Three header lines: the month's name, the weekday initials and a rule.
// A month number outside 1..12 ends the process through disaster(), after
// handing on what was gathered before.
void printHeader(Output& out, std::int32_t month);

// The day grid of a month of `days` days that starts on weekday `counter`.
// Leaves `counter` at the weekday after the last day written. The last row
// is left open unless the last day is a Saturday.
void printMonth(Output& out, std::int32_t days, std::int32_t& counter);

// The whole calendar of `year`: the title line, then the twelve months,
// each followed by three line ends, then one more. One weekday counter
// runs through the year, from 1 January's. Stops early once the output
// has failed.
void printYear(Output& out, std::int32_t year);

}  // namespace yearcal
