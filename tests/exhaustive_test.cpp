// Every 32-bit year: 1 January is always a weekday, and each year starts
// 365 or 366 days after the one before. Past the last 32-bit year the walk
// goes on through the 400-year cycle: the Gregorian calendar repeats every
// 400 years (146097 days, a whole number of weeks).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "calendar.hpp"

namespace {

// Checks the years first..last (int64 so that last + 1 cannot overflow);
// returns how many failed.
std::uint64_t checkYears(std::int64_t first, std::int64_t last) {
  std::uint64_t failures = 0;
  auto year = static_cast<std::int32_t>(first);
  std::int32_t weekday = yearcal::firstDayofnewyearMonth(year);
  for (std::int64_t y = first; y <= last; ++y) {
    year = static_cast<std::int32_t>(y);
    const std::int32_t length = yearcal::isLeapYear(year) ? 366 : 365;
    // 2147483648 has no 32-bit value; the year 400 before it stands in.
    const auto next = static_cast<std::int32_t>(
        y == std::numeric_limits<std::int32_t>::max() ? y + 1 - 400 : y + 1);
    const std::int32_t nextWeekday = yearcal::firstDayofnewyearMonth(next);
    failures += static_cast<std::uint64_t>(weekday < 0 || weekday > 6);
    failures += static_cast<std::uint64_t>(nextWeekday != (weekday + length) % 7);
    weekday = nextWeekday;
  }
  return failures;
}

TEST(EveryYear, WeekdayInRangeAndContinuousOverAll32BitYears) {
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  const auto threads = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t span = (highest - lowest + 1) / threads + 1;
  std::atomic<std::uint64_t> failures{0};
  std::vector<std::thread> workers;
  for (std::int64_t first = lowest; first <= highest; first += span) {
    const std::int64_t last = std::min(highest, first + span - 1);
    workers.emplace_back([&failures, first, last] { failures += checkYears(first, last); });
  }
  for (auto& w : workers) {
    w.join();
  }
  EXPECT_EQ(failures.load(), 0U);
  // And at the bottom the cycle holds too.
  EXPECT_EQ(yearcal::firstDayofnewyearMonth(std::numeric_limits<std::int32_t>::min()),
            yearcal::firstDayofnewyearMonth(std::numeric_limits<std::int32_t>::min() + 400));
}

}  // namespace
