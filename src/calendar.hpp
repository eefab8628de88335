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

// Years in the calendar's cycle: 400 Gregorian years are 146097 days, a
// whole number of weeks, so every 400 years the calendar repeats.
inline constexpr std::int32_t yearsInCycle = 400;

// Whether the year is a leap year in the Gregorian calendar (any year,
// zero and negative ones included).
[[nodiscard]] constexpr bool isLeapYear(std::int32_t year) noexcept {
  // Divisible by 4 is tested on the two's-complement bits, which is exact for
  // negative years as well.
  return ((year & 3) == 0 && year % 100 != 0) || year % 400 == 0;
}

// Weekday of 1 January of the year in the proleptic Gregorian calendar,
// always in 0..6, for every 32-bit year. Here in the header, so that a loop
// over many years can inline it.
[[nodiscard]] constexpr std::int32_t firstDayofnewyearMonth(std::int32_t year) noexcept {
  // Only the year's place in its cycle counts; year 0 begins a cycle, on a
  // Saturday. No step can overflow, and none needs more than 32 bits.
  const std::int32_t remainder = year % yearsInCycle;
  const auto n = static_cast<std::uint32_t>(remainder < 0 ? remainder + yearsInCycle : remainder);
  // Each year of 365 days moves 1 January on by one weekday, a leap year by
  // two: n, plus the leap years among the n before it in the cycle (those
  // divisible by 4, less those by 100, plus those by 400: year 0 is one).
  const std::uint32_t leapYearsBefore = (n + 3) / 4 - (n + 99) / 100 + (n + 399) / 400;
  return static_cast<std::int32_t>((saturday + n + leapYearsBefore) % daysInWeek);
}

// Days in the month (1..12); any other month number ends the process
// through disaster().
[[nodiscard]] std::int32_t numOfDaysInMonth(std::int32_t month, bool leap);

// The fatal stop: "Disaster! Exiting ..." on standard output, exit status -1.
[[noreturn]] void disaster();

}  // namespace yearcal
