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

}  // namespace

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
  std::exit(-1);
}

}  // namespace yearcal
