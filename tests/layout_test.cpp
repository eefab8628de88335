#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "layout.hpp"
#include "support.hpp"

namespace {

using yearcal::test::captured;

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

TEST(MonthLayout, MonthStartingOnMonday) {
  // January 2024.
  const Grid g = grid(31, 1);
  EXPECT_EQ(g.text,
            "    1  2  3  4  5  6 \n"
            " 7  8  9 10 11 12 13 \n"
            "14 15 16 17 18 19 20 \n"
            "21 22 23 24 25 26 27 \n"
            "28 29 30 31 ");
  EXPECT_EQ(g.counter, 4);  // 1 February 2024 is a Thursday
}

TEST(MonthLayout, MonthStartingOnSundayHasNoIndentation) {
  // February of a common year that starts on a Sunday fills exactly four rows,
  // and its last row ends on a Saturday, so it is closed here.
  const Grid g = grid(28, 0);
  EXPECT_EQ(g.text,
            " 1  2  3  4  5  6  7 \n"
            " 8  9 10 11 12 13 14 \n"
            "15 16 17 18 19 20 21 \n"
            "22 23 24 25 26 27 28 \n");
  EXPECT_EQ(g.counter, 0);
}

TEST(MonthLayout, MonthStartingOnSaturday) {
  const Grid g = grid(30, 6);
  EXPECT_EQ(g.text,
            "                   1 \n"
            " 2  3  4  5  6  7  8 \n"
            " 9 10 11 12 13 14 15 \n"
            "16 17 18 19 20 21 22 \n"
            "23 24 25 26 27 28 29 \n"
            "30 ");
  EXPECT_EQ(g.counter, 1);
}

TEST(MonthLayout, NegativeStartClimbsToSaturdayInTheFirstRow) {
  // No month of the calendar starts below Sunday any more, but the layout
  // still takes such a counter: no indentation, and 7 - start cells first.
  const Grid g = grid(10, -1);
  EXPECT_EQ(g.text,
            " 1  2  3  4  5  6  7  8 \n"
            " 9 10 ");
  EXPECT_EQ(g.counter, 2);
}

TEST(MonthLayout, DayNumbersPastTwoDigitsWidenTheirCell) {
  // As a field width of 2 would: the number whole, then the space.
  const Grid g = grid(100, 0);
  const std::string tail = "\n92 93 94 95 96 97 98 \n99 100 ";
  ASSERT_GE(g.text.size(), tail.size());
  EXPECT_EQ(g.text.substr(g.text.size() - tail.size()), tail);
  EXPECT_EQ(g.counter, 2);
}

TEST(MonthLayout, NoDaysWritesOnlyTheIndentation) {
  const Grid g = grid(0, 3);
  EXPECT_EQ(g.text, "         ");
  EXPECT_EQ(g.counter, 3);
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
