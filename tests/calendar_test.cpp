/*
 * Pins the year and month arithmetic from three sides. A table fixes the weekday of 1 January and
 * the leap flag for chosen years, down to both ends of the 32-bit range. A recurrence then ties
 * each year from -1000 to 1000 to its neighbour, and month lengths are checked singly and by their
 * sums.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "calendar.hpp"

namespace {

struct YearCase {
  std::int32_t year;
  std::int32_t weekday;  // of 1 January, 0 = Sunday
  bool leap;
};

// Weekdays from Python's datetime, carried outside 1..9999 by the 400-year cycle.
constexpr std::array<YearCase, 16> years{{
    {1, 1, false},
    {100, 5, false},
    {400, 6, true},
    {401, 1, false},
    {1900, 1, false},
    {2000, 6, true},
    {2023, 0, false},
    {2024, 1, true},
    {0, 6, true},
    {-1, 5, false},
    {-4, 1, true},
    {-5, 0, false},
    {-100, 1, false},
    {-400, 6, true},
    {std::numeric_limits<std::int32_t>::max(), 2, false},
    {std::numeric_limits<std::int32_t>::min(), 2, true},
}};

TEST(CalendarArithmetic, FirstWeekdayAndLeapFlagOfKnownYears) {
  for (const auto& c : years) {
    // Names the year in a failure, since the expectations below show only the values.
    SCOPED_TRACE(c.year);
    EXPECT_EQ(yearcal::firstDayofnewyearMonth(c.year), c.weekday);
    EXPECT_EQ(yearcal::isLeapYear(c.year), c.leap);
  }
}

TEST(CalendarArithmetic, ConsecutiveYearsAreContinuousAcrossZero) {
  // 1 January moves on by the length of the year before it, here where the
  // sign of the year and of the divisions changes.
  for (std::int32_t year = -1000; year < 1000; ++year) {
    SCOPED_TRACE(year);
    const std::int32_t length = yearcal::isLeapYear(year) ? 366 : 365;
    // Year 0 starts on weekday 6 and is leap: (6 + 366) % 7 = 1, the weekday of year 1.
    EXPECT_EQ(yearcal::firstDayofnewyearMonth(year + 1),
              (yearcal::firstDayofnewyearMonth(year) + length) % 7);
  }
}

TEST(CalendarArithmetic, MonthLengths) {
  constexpr std::array<std::int32_t, 12> common{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int32_t commonTotal = 0;
  std::int32_t leapTotal = 0;
  for (std::int32_t month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    const auto expected = common[static_cast<std::size_t>(month - 1)];
    EXPECT_EQ(yearcal::numOfDaysInMonth(month, false), expected);
    EXPECT_EQ(yearcal::numOfDaysInMonth(month, true), month == 2 ? 29 : expected);
    commonTotal += yearcal::numOfDaysInMonth(month, false);
    leapTotal += yearcal::numOfDaysInMonth(month, true);
  }
  // The totals do not depend on the table above, so a slip in it that the function shared would
  // still show.
  EXPECT_EQ(commonTotal, 365);
  EXPECT_EQ(leapTotal, 366);
}

}  // namespace
