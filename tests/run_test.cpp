#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "run.hpp"
#include "support.hpp"

namespace {

using yearcal::test::golden;
using yearcal::test::runWith;

const std::string questionLine = "What year do you want a calendar for? \n";
const std::string notAYear = "yearcal: not a year: the reply must be a whole number\n";
const std::string outOfRange = "yearcal: year out of range: use -2147483648 to 2147483647\n";

struct Calendar {
  std::string_view reply;
  const char* goldenFile;
};

// Whole outputs: goldens built from Python's calendar module, not from us.
constexpr std::array<Calendar, 10> calendars{{
    {"2024\n", "year2024.txt"},
    {"2022\n", "year2022.txt"},  // ends on a Saturday: four empty lines at the end
    {"1900\n", "year1900.txt"},
    {"0\n", "year0.txt"},
    {"-1\n", "year-1.txt"},
    {"2147483647\n", "year2147483647.txt"},
    {"-2147483648\n", "year-2147483648.txt"},
    {"  +1900 and other words\n", "year1900.txt"},  // the rest of the line is never read
    {"2024abc", "year2024.txt"},
    {"0x1A\n", "year0.txt"},  // a number stops at the first non-digit
}};

TEST(Run, WritesTheWholeCalendarOfTheYearReplied) {
  for (const auto& c : calendars) {
    SCOPED_TRACE(c.reply);
    const auto outcome = runWith(c.reply);
    EXPECT_EQ(outcome.status, yearcal::exitOk);
    EXPECT_EQ(outcome.out, golden(c.goldenFile));
    EXPECT_EQ(outcome.err, "");
  }
}

struct Refusal {
  std::string_view reply;
  const std::string& message;
};

const std::array<Refusal, 11> refusals{{
    {"abc\n", notAYear},
    {"", notAYear},
    {" \t\n\n  \r\n", notAYear},
    {"+\n", notAYear},
    {"-\n", notAYear},
    {"- 5\n", notAYear},
    {"2147483648\n", outOfRange},
    {"-2147483649\n", outOfRange},
    {"99999999999999999999\n", outOfRange},
    {"-99999999999999999999999999999999999999\n", outOfRange},
    {"+2147483648", outOfRange},
}};

TEST(Run, RefusesAReplyThatIsNoUsableYear) {
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.reply);
    const auto outcome = runWith(r.reply);
    EXPECT_EQ(outcome.status, yearcal::exitFailure);
    EXPECT_EQ(outcome.out, questionLine);
    EXPECT_EQ(outcome.err, r.message);
  }
}

TEST(Run, LeadingZerosDoNotCountTowardsTheRange) {
  const auto outcome = runWith("00000000000000000000002024\n");
  EXPECT_EQ(outcome.status, yearcal::exitOk);
  EXPECT_EQ(outcome.out, golden("year2024.txt"));
}

}  // namespace
