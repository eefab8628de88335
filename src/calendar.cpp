#include "calendar.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace yearcal {

namespace {

// Days in each month of a common year, January first.
constexpr std::array<std::int32_t, monthsInYear> commonYearMonthLengths{31, 28, 31, 30, 31, 30,
                                                                        31, 31, 30, 31, 30, 31};

// February is the month that gains the leap day.
constexpr std::int32_t february = 2;

// Division that rounds toward minus infinity, so that years before 1 keep
// the calendar's rhythm instead of folding back at zero.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool isLeapYear(std::int32_t year) noexcept {
  // Divisible by 4 is tested on the two's-complement bits, which is exact for
  // negative years as well.
  return ((year & 3) == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int32_t firstDayofnewyearMonth(std::int32_t year) noexcept {
  // 1 January of year 1 is a Monday; every year since adds 365 days plus the
  // leap days before it. 64 bits keep the sum exact for every 32-bit year.
  const std::int64_t y = year;
  const std::int64_t p = y - 1;
  const std::int64_t s = y + floorDiv(p, 4) - floorDiv(p, 100) + floorDiv(p, 400);
  const std::int64_t weekday = ((s % daysInWeek) + daysInWeek) % daysInWeek;
  return static_cast<std::int32_t>(weekday);
}

std::int32_t numOfDaysInMonth(std::int32_t month, bool leap) {
  if (month < 1 || month > monthsInYear) {
    disaster();
  }
  const std::int32_t days = commonYearMonthLengths[static_cast<std::size_t>(month - 1)];
  return (month == february && leap) ? days + 1 : days;
}

void disaster() {
  std::fputs("Disaster! Exiting ...\n", stdout);
  std::fflush(stdout);
  std::exit(-1);  // NOLINT(concurrency-mt-unsafe): one thread only
}

}  // namespace yearcal
