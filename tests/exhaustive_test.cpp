// Every 32-bit year against a model of the calendar written here, in 64-bit
// arithmetic that shares nothing with the program's: the leap flag and the
// weekday of 1 January of each of the 4294967296 years, and the whole text
// of each kind of year (the weekday of 1 January and leap or not decide
// everything below the title).
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "calendar.hpp"
#include "every_year.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;

// Days from 1 January 1970 to the date: H. Hinnant's days_from_civil, on
// years that begin in March, so that the leap day ends them.
constexpr std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// 0 = Sunday; 1 January 1970 was a Thursday.
constexpr std::int32_t weekdayOf(std::int64_t days) {
  return static_cast<std::int32_t>(((days + 4) % 7 + 7) % 7);
}

constexpr std::int64_t january1(std::int64_t year) { return daysFromCivil(year, 1, 1); }

constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();

struct Model {
  std::array<Block, 7> byFirstWeekday{};
  std::int64_t blockDays = 0;  // days in 400 years
};

Model makeModel() {
  Model model;
  model.blockDays = january1(blockYears) - january1(0);
  for (std::int32_t first = 0; first < 7; ++first) {
    auto& block = model.byFirstWeekday.at(static_cast<std::size_t>(first));
    for (std::int64_t k = 0; k < blockYears; ++k) {
      const auto i = static_cast<std::size_t>(k);
      block.weekday.at(i) = static_cast<std::int32_t>((first + january1(k) - january1(0)) % 7);
      block.leap.at(i) = january1(k + 1) - january1(k) == 366 ? 1 : 0;
    }
  }
  return model;
}

// Where the program and the model part.
struct Mismatch {
  std::int32_t year;
  std::int32_t weekday;
  bool leap;
  std::int32_t modelWeekday;
  bool modelLeap;
};

struct Results {
  std::mutex lock;
  std::vector<Mismatch> first;  // a few of them, for the report
  std::atomic<std::uint64_t> mismatches{0};
  std::atomic<std::uint64_t> years{0};
  std::atomic<std::uint64_t> badBlocks{0};  // where the model disagrees with itself
};

void report(const Block& block, std::int64_t blockStart, std::int64_t lo, std::int64_t hi,
            Results& results) {
  const std::lock_guard<std::mutex> hold(results.lock);
  for (std::int64_t y = lo; y <= hi && results.first.size() < 10; ++y) {
    const auto year = static_cast<std::int32_t>(y);
    const auto i = static_cast<std::size_t>(y - blockStart);
    const Mismatch m{year, yearcal::firstDayofnewyearMonth(year), yearcal::isLeapYear(year),
                     block.weekday.at(i), block.leap.at(i) != 0};
    if (m.weekday != m.modelWeekday || m.leap != m.modelLeap) {
      results.first.push_back(m);
    }
  }
}

// The blocks first..last (numbered by their first year / 400), clipped to
// the 32-bit years.
void checkBlocks(const Model& model, std::int64_t first, std::int64_t last, Results& results) {
  std::uint64_t years = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t badBlocks = 0;
  std::int64_t days = january1(first * blockYears);
  for (std::int64_t b = first; b <= last; ++b) {
    const std::int64_t start = b * blockYears;
    const std::int64_t next = january1(start + blockYears);
    // The two halves of the model agree: days_from_civil at every block's
    // start, the day count within it.
    badBlocks += next - days != model.blockDays ? 1U : 0U;
    const Block& block = model.byFirstWeekday.at(static_cast<std::size_t>(weekdayOf(days)));
    days = next;
    const std::int64_t lo = std::max(start, lowest);
    const std::int64_t hi = std::min(start + blockYears - 1, highest);
    const std::uint32_t differ = compare(block, start, lo, hi);
    if (differ != 0) {
      mismatches += differ;
      report(block, start, lo, hi, results);
    }
    years += static_cast<std::uint64_t>(hi - lo + 1);
  }
  results.years += years;
  results.mismatches += mismatches;
  results.badBlocks += badBlocks;
}

// The processors this process may run on, as taskset or a container's CPU
// limit left them.
unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

TEST(EveryYear, LeapFlagAndFirstWeekdayOfAll32BitYearsMatchTheModel) {
  const Model model = makeModel();
  Results results;
  const std::int64_t firstBlock = floorDiv(lowest, blockYears);
  const std::int64_t lastBlock = floorDiv(highest, blockYears);
  // Chunks handed out as the threads come for them, so that a processor
  // busy with other work holds up no one.
  constexpr std::int64_t chunk = 4096;
  std::atomic<std::int64_t> nextChunk{firstBlock};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < usableProcessors(); ++t) {
    workers.emplace_back([&] {
      for (std::int64_t b = nextChunk.fetch_add(chunk); b <= lastBlock;
           b = nextChunk.fetch_add(chunk)) {
        checkBlocks(model, b, std::min(lastBlock, b + chunk - 1), results);
      }
    });
  }
  for (auto& w : workers) {
    w.join();
  }
  EXPECT_EQ(results.years.load(), std::uint64_t{1} << 32);
  EXPECT_EQ(results.badBlocks.load(), 0U) << "the model disagrees with itself";
  EXPECT_EQ(results.mismatches.load(), 0U);
  for (const auto& m : results.first) {
    ADD_FAILURE() << "year " << m.year << ": weekday " << m.weekday << ", leap " << m.leap
                  << "; the model has " << m.modelWeekday << ", " << m.modelLeap;
  }
}

// The whole text of a year in the model: the question and its line end,
// the title, and the months laid out from the dates alone.
std::string modelText(std::int64_t year) {
  constexpr std::array<const char*, 12> names{"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
  std::string text = questionLine + "         " + std::to_string(year) + "\n";
  for (std::int64_t month = 1; month <= 12; ++month) {
    text += std::string("       ") + names.at(static_cast<std::size_t>(month - 1)) + "\n";
    text += " S  M  T  W  T  F  S\n____________________\n";
    const std::int64_t first = daysFromCivil(year, month, 1);
    const std::int64_t end = month == 12 ? january1(year + 1) : daysFromCivil(year, month + 1, 1);
    text += std::string(static_cast<std::size_t>(3 * weekdayOf(first)), ' ');
    for (std::int64_t day = first; day < end; ++day) {
      const std::int64_t number = day - first + 1;
      if (number < 10) {
        text += ' ';
      }
      text += std::to_string(number);
      text += ' ';
      if (weekdayOf(day) == 6) {
        text += "\n";
      }
    }
    text += "\n\n\n";
  }
  return text + "\n";
}

// 0..13: the weekday of 1 January and whether the year is a leap year.
std::int64_t kindOf(std::int64_t year) {
  return std::int64_t{2} * weekdayOf(january1(year)) + (january1(year + 1) - january1(year) - 365);
}

TEST(EveryYear, WholeTextOfEachKindOfYear) {
  // The kinds as the model sees them: the test above holds the program to
  // the same weekdays and leap flags, 0..6 only, in every year. One year of
  // each from the lowest up, from 0 up and from the highest down, so that
  // the titles vary too.
  std::vector<std::int64_t> years;
  for (const auto& [from, step] :
       {std::pair{lowest, 1}, std::pair{std::int64_t{0}, 1}, std::pair{highest, -1}}) {
    std::set<std::int64_t> seen;
    for (std::int64_t y = from; seen.size() < 14; y += step) {
      if (seen.insert(kindOf(y)).second) {
        years.push_back(y);
      }
    }
  }
  for (const std::int64_t year : years) {
    SCOPED_TRACE(year);
    const auto outcome = runWith(std::to_string(year) + "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, modelText(year));
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
