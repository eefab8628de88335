// Calendar arithmetic: pure functions on whole numbers, and the fatal stop.
#pragma once

#include <cstdint>

namespace yearcal {

// Weekday numbers: 0 = Sunday ... 6 = Saturday. Weeks begin on Sunday.
inline constexpr std::int32_t sunday = 0;
inline constexpr std::int32_t saturday = 6;
inline constexpr std::int32_t daysInWeek = 7;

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

}  // namespace yearcal
