#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;

// The grid that printMonth writes, and the counter it leaves.
struct Grid {
  std::string text;
  std::int32_t counter;
};

Grid grid(std::int32_t days, std::int32_t start) {
  std::int32_t counter = start;
  std::string text =
      captured([&](yearcal::Output& out) { yearcal::printMonth(out, days, counter); });
  return {text, counter};
}

TEST(MonthLayout, HeaderOfEachMonth) {
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::printHeader(out, 1); }),
            "       January\n"
            " S  M  T  W  T  F  S\n"
            "____________________\n");
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::printHeader(out, 9); }),
            "       September\n"
            " S  M  T  W  T  F  S\n"
            "____________________\n");
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::printHeader(out, 12); }),
            "       December\n"
            " S  M  T  W  T  F  S\n"
            "____________________\n");
}

// A month's grid from its length and its first weekday, and the counter
// it leaves for the next month.
struct GridCase {
  const char* what;
  std::int32_t days;
  std::int32_t start;
  std::string text;  // the whole grid, or with `tailOnly` how it ends
  std::int32_t counter;
  bool tailOnly = false;
};

TEST(MonthLayout, GridOfEachKindOfMonth) {
  const std::vector<GridCase> cases{
      {"January 2024: starts on a Monday; 1 February is a Thursday", 31, 1,
       "    1  2  3  4  5  6 \n"
       " 7  8  9 10 11 12 13 \n"
       "14 15 16 17 18 19 20 \n"
       "21 22 23 24 25 26 27 \n"
       "28 29 30 31 ",
       4},
      // Fills exactly four rows, the last ending on a Saturday, so it is
      // closed here.
      {"a February from Sunday: no indentation", 28, 0,
       " 1  2  3  4  5  6  7 \n"
       " 8  9 10 11 12 13 14 \n"
       "15 16 17 18 19 20 21 \n"
       "22 23 24 25 26 27 28 \n",
       0},
      {"from Saturday: one cell in the first row", 30, 6,
       "                   1 \n"
       " 2  3  4  5  6  7  8 \n"
       " 9 10 11 12 13 14 15 \n"
       "16 17 18 19 20 21 22 \n"
       "23 24 25 26 27 28 29 \n"
       "30 ",
       1},
      // No month of the calendar starts below Sunday any more, but the
      // layout still takes such a counter: no indentation, and 7 - start
      // cells first.
      {"a negative start climbs to Saturday in the first row", 10, -1,
       " 1  2  3  4  5  6  7  8 \n"
       " 9 10 ",
       2},
      // As a field width of 2 would: the number whole, then the space.
      {"day numbers past two digits widen their cell", 100, 0, "\n92 93 94 95 96 97 98 \n99 100 ",
       2, true},
      {"no days: only the indentation", 0, 3, "         ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Grid g = grid(c.days, c.start);
    if (c.tailOnly) {
      ASSERT_GE(g.text.size(), c.text.size());
      EXPECT_EQ(g.text.substr(g.text.size() - c.text.size()), c.text);
    } else {
      EXPECT_EQ(g.text, c.text);
    }
    EXPECT_EQ(g.counter, c.counter);
  }
}

TEST(MonthLayout, SkipWritesSpacesAndNothingForNonPositiveCounts) {
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::skip(out, 0); }), "");
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::skip(out, -5); }), "");
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::skip(out, 100); }), std::string(100, ' '));
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::skipToDay(out, 6); }),
            std::string(18, ' '));
  EXPECT_EQ(captured([](yearcal::Output& out) { yearcal::skipToDay(out, -6); }), "");
}

}  // namespace
