// The calendar arithmetic against the standard library's own calendar,
// over the whole range that <chrono> covers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "calendar.hpp"

namespace {

namespace ch = std::chrono;

TEST(ChronoOracle, EveryYearAndMonthThatChronoKnows) {
  const auto first = static_cast<int>(ch::year::min());
  const auto last = static_cast<int>(ch::year::max());
  int mismatches = 0;
  // The limit is tested between years only, so the last year may carry the count past ten.
  for (int y = first; y <= last && mismatches < 10; ++y) {
    const ch::year year{y};
    const auto jan1 = ch::weekday{ch::sys_days{year / ch::January / 1}}.c_encoding();
    // c_encoding() counts from 0 = Sunday, as the program does, so the two compare directly.
    if (yearcal::firstDayofnewyearMonth(y) != static_cast<std::int32_t>(jan1) ||
        yearcal::isLeapYear(y) != year.is_leap()) {
      ADD_FAILURE() << "year " << y;
      ++mismatches;
    }
    for (unsigned m = 1; m <= 12; ++m) {
      // The day number of a month's last day is its length: 29 for February 2024.
      const auto days = static_cast<unsigned>((year / ch::month{m} / ch::last).day());
      // Takes the program's own leap flag, so a wrong flag shows again as a wrong February.
      if (yearcal::numOfDaysInMonth(static_cast<std::int32_t>(m), yearcal::isLeapYear(y)) !=
          static_cast<std::int32_t>(days)) {
        ADD_FAILURE() << "year " << y << " month " << m;
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
