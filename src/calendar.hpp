// Calendar arithmetic and the text layout of one month.
//
// The arithmetic is pure. The layout writes to the stream it is given; a
// line end is a newline followed at once by a flush, so a reader at a
// console sees every line the moment it is complete.
#pragma once

#include <cstdint>
#include <cstdio>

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

// A newline, then a flush.
void lineEnd(std::FILE* out);

// `count` spaces; nothing for a count of 0 or less.
void skip(std::FILE* out, std::int32_t count);

// The indentation that puts the next cell under `weekday`.
void skipToDay(std::FILE* out, std::int32_t weekday);

// Three header lines: the month's name, the weekday initials and a rule.
// A month number outside 1..12 ends the process through disaster().
void printHeader(std::FILE* out, std::int32_t month);

// The day grid of a month of `days` days that starts on weekday `counter`.
// Leaves `counter` at the weekday after the last day written. The last row
// is left open unless the last day is a Saturday.
void printMonth(std::FILE* out, std::int32_t days, std::int32_t& counter);

}  // namespace yearcal
