#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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
constexpr std::array<Calendar, 11> calendars{{
    {"2024\n", "year2024.txt"},
    {"\n\n   2024\n", "year2024.txt"},  // Enter pressed before the year
    {"2022\n", "year2022.txt"},         // ends on a Saturday: four empty lines at the end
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

namespace {

struct Taken {
  std::string_view reply;
  long used;  // how much of it a run takes
};

TEST(Run, FromAFileTakesNothingAfterTheNumber) {
  constexpr std::array<Taken, 4> cases{{
      {"  2024\nmore lines\n", 6},
      {"2024abc", 4},
      {"abc\n", 0},
      {"- 5\n", 1},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(runWith(c.reply, yearcal::Source::file).inputUsed, c.used);
  }
}

TEST(Run, AtATerminalTakesTheWholeLineOfTheReplyAndNoMore) {
  // Whatever the reply, good or bad: the rest of its line would otherwise
  // reach the shell as a command.
  const std::string longLine = "2024" + std::string(5000, ' ') + "echo typed\nnext line\n";
  struct Line {
    std::string_view reply;
    long used;
    int status;
  };
  const std::array<Line, 6> cases{{
      {"2024 and the rest\nnext line\n", 18, yearcal::exitOk},
      {"\n\n  2024\nnext line\n", 9, yearcal::exitOk},
      {longLine, static_cast<long>(longLine.find('\n') + 1), yearcal::exitOk},
      {"2024", 4, yearcal::exitOk},  // the end of the input ends the line too
      {"abc def\nnext line\n", 8, yearcal::exitFailure},
      {"99999999999 x\nnext line\n", 14, yearcal::exitFailure},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 20));
    const auto outcome = runWith(c.reply, yearcal::Source::terminal);
    EXPECT_EQ(outcome.inputUsed, c.used);
    EXPECT_EQ(outcome.status, c.status);
  }
  EXPECT_EQ(runWith("2024 and the rest\n", yearcal::Source::terminal).out, golden("year2024.txt"));
}

TEST(Run, AWriteThatFailsAnywhereEndsTheRunWithAWriteError) {
  // Whichever write of the run it is, the question or any later line.
  const int writes = runWith("2024\n").writes;
  ASSERT_GT(writes, 100);  // one per line at least
  const std::string calendar = golden("year2024.txt");
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    const auto outcome = runWith("2024\n", yearcal::Source::file, {}, n);
    EXPECT_EQ(outcome.status, yearcal::exitFailure);
    EXPECT_EQ(outcome.err, "yearcal: write error: Input/output error\n");
    EXPECT_EQ(outcome.writes, n);  // nothing more is tried
    EXPECT_EQ(calendar.substr(0, outcome.out.size()), outcome.out);
  }
}

// Where the input stood each time a run handed its reply back.
std::vector<long> released;

TEST(Run, HandsTheReplyBackOnceItIsRead) {
  const yearcal::InputHooks hooks{nullptr, [](std::FILE* in, yearcal::Source /*source*/) {
                                    released.push_back(std::ftell(in));
                                    return true;
                                  }};
  const auto given = runWith("2024\nnext line\n", yearcal::Source::file, hooks);
  EXPECT_EQ(released, std::vector<long>{4});
  EXPECT_EQ(given.out, golden("year2024.txt"));
  // A reply that cannot be given back is a read error, before any calendar.
  const yearcal::InputHooks failing{nullptr, [](std::FILE* /*in*/, yearcal::Source /*source*/) {
                                      errno = ESPIPE;
                                      return false;
                                    }};
  for (const std::string_view reply : {"2024\n", "abc\n"}) {
    SCOPED_TRACE(reply);
    const auto lost = runWith(reply, yearcal::Source::file, failing);
    EXPECT_EQ(lost.status, yearcal::exitFailure);
    EXPECT_EQ(lost.out, questionLine);
    EXPECT_EQ(lost.err, "yearcal: read error: Illegal seek\n");
  }
}

TEST(Run, ReportsAReadThatFailedAsSuch) {
  // A directory cannot be read; a stream opened for writing only cannot either.
  for (const auto& [path, mode, message] :
       {std::tuple{"/", "r", "yearcal: read error: Is a directory\n"},
        std::tuple{"/dev/null", "w", "yearcal: read error: Bad file descriptor\n"}}) {
    SCOPED_TRACE(path);
    std::FILE* in = std::fopen(path, mode);
    ASSERT_NE(in, nullptr);
    const auto outcome = yearcal::test::runOn(in, yearcal::Source::stream);
    std::fclose(in);
    EXPECT_EQ(outcome.status, yearcal::exitFailure);
    EXPECT_EQ(outcome.out, questionLine);
    EXPECT_EQ(outcome.err, message);
  }
}

}  // namespace
