// Calendar arithmetic and the text layout of one month.
//
// The arithmetic is pure. The layout writes to the output it is given,
// where a line end hands each line on as soon as it is complete.
#pragma once

#include <cstdint>

#include "output.hpp"

namespace yearcal {

// Weekday numbers: 0 = Sunday ... 6 = Saturday. Weeks begin on Sunday.
inline constexpr std::int32_t sunday = 0;
inline constexpr std::int32_t saturday = 6;

// A grid row holds one week: 7 cells of 3 characters, a number right-aligned
// in width 2 followed by one space.
inline constexpr std::int32_t daysInWeek = 7;
inline constexpr std::int32_t cellWidth = 3;

// Months are numbered 1 = January ... 12 = December.
inline constexpr std::int32_t monthsInYear = 12;

// Whether the year is a leap year in the Gregorian calendar (any year,
// zero and negative ones included).
[[nodiscard]] bool isLeapYear(std::int32_t year) noexcept;

// Weekday of 1 January of the year in the proleptic Gregorian calendar,
// always in 0..6, for every 32-bit year.
[[nodiscard]] std::int32_t firstDayofnewyearMonth(std::int32_t year) noexcept;

// Days in the month (1..12); any other month number ends the process
// through disaster().
[[nodiscard]] std::int32_t numOfDaysInMonth(std::int32_t month, bool leap);

// The fatal stop: "Disaster! Exiting ..." on standard output, exit status -1.
[[noreturn]] void disaster();

// A newline, then the line is handed on.
void lineEnd(Output& out);

// `count` spaces; nothing for a count of 0 or less.
void skip(Output& out, std::int32_t count);

// The indentation that puts the next cell under `weekday`.
void skipToDay(Output& out, std::int32_t weekday);

// Three header lines: the month's name, the weekday initials and a rule.
// A month number outside 1..12 ends the process through disaster().
void printHeader(Output& out, std::int32_t month);

// The day grid of a month of `days` days that starts on weekday `counter`.
// Leaves `counter` at the weekday after the last day written. The last row
// is left open unless the last day is a Saturday.
void printMonth(Output& out, std::int32_t days, std::int32_t& counter);

}  // namespace yearcal
