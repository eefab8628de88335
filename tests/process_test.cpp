// The real program, run as a user or a script would run it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using yearcal::test::Exit;
using yearcal::test::golden;
using yearcal::test::launch;
using yearcal::test::Stdin;
using yearcal::test::Stdout;

const std::string questionLine = "What year do you want a calendar for? \n";

void expectExit(const Exit& e, int code, const std::string& out, const std::string& err) {
  EXPECT_FALSE(e.timedOut);
  EXPECT_TRUE(e.exited) << "killed by signal " << e.code;
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.out, out);
  EXPECT_EQ(e.err, err);
}

TEST(Program, PrintsTheCalendarOfAPipedReply) {
  expectExit(launch({.input = "2024\n"}), 0, golden("year2024.txt"), "");
}

TEST(Program, LeavesTheRestOfTheInputUnread) {
  // Reading stops at the first character that cannot continue the number.
  const Exit e = launch({.input = "  2024\nmore lines\n"});
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.inputConsumed, 6);
}

TEST(Program, LeavesTheNextReaderOfAPipeOrSocketEverythingAfterTheNumber) {
  // Only the character that ended the number goes with it: a pipe cannot be
  // given anything back.
  struct Leftover {
    std::string input;
    std::string rest;
  };
  const std::string longRest(50000, 'x');
  const std::vector<Leftover> cases{
      {"2024\nnext line\n", "next line\n"},
      {"  2024abc\n" + longRest, "bc\n" + longRest},
      {"2024", ""},
  };
  for (const Stdin from : {Stdin::pipe, Stdin::socket}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input.substr(0, 12));
      const Exit e = launch({.input = c.input, .stdinFrom = from});
      expectExit(e, 0, golden("year2024.txt"), "");
      EXPECT_EQ(e.inputLeft, c.rest);
    }
  }
}

TEST(Program, ReportsAnInputThatCannotBeRead) {
  // Unlike the end of the input, which is only a reply with no number.
  expectExit(launch({.stdinFrom = Stdin::directory}), 1, questionLine,
             "yearcal: read error: Is a directory\n");
  expectExit(launch({.stdinFrom = Stdin::closed}), 1, questionLine,
             "yearcal: read error: Bad file descriptor\n");
  expectExit(launch({.stdinFrom = Stdin::pipe}), 1, questionLine,
             "yearcal: not a year: the reply must be a whole number\n");
}

TEST(Program, IgnoresItsArguments) {
  expectExit(launch({.args = {"--help", "-y", "1999", "--", "x"}, .input = "2022\n"}), 0,
             golden("year2022.txt"), "");
}

TEST(Program, WritesNoEscapeSequenceToAPipe) {
  // Even where a terminal would get colours.
  const Exit e =
      launch({.input = "2024\n", .env = {{"TERM", "xterm-256color"}, {"NO_COLOR", std::nullopt}}});
  EXPECT_EQ(e.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(e.out, golden("year2024.txt"));
}

TEST(Program, RefusesBadRepliesWithOneLineAndStatusOne) {
  expectExit(launch({.input = "abc\n"}), 1, questionLine,
             "yearcal: not a year: the reply must be a whole number\n");
  expectExit(launch({.input = ""}), 1, questionLine,
             "yearcal: not a year: the reply must be a whole number\n");
  expectExit(launch({.input = "2147483648\n"}), 1, questionLine,
             "yearcal: year out of range: use -2147483648 to 2147483647\n");
}

struct LostOutput {
  Stdout stdoutTo;
  const char* message;
};

TEST(Program, ReportsOutputThatCouldNotBeWritten) {
  constexpr std::array<LostOutput, 3> cases{{
      {Stdout::devFull, "yearcal: write error: No space left on device\n"},
      {Stdout::closed, "yearcal: write error: Bad file descriptor\n"},
      {Stdout::brokenPipe, "yearcal: write error: Broken pipe\n"},  // SIGPIPE ignored
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Nobody saw the question, so no reply is waited for: a reply that
    // never comes is not read, and neither is one that is there.
    expectExit(launch({.stdinFrom = Stdin::silentPipe, .stdoutTo = c.stdoutTo}), 1, "", c.message);
    const Exit e = launch({.input = "abc\n", .stdoutTo = c.stdoutTo});
    expectExit(e, 1, "", c.message);
    EXPECT_EQ(e.inputConsumed, 0);
  }
}

TEST(Program, WaitsOnNonBlockingPipesInsteadOfFailing) {
  // A parent may hand over its pipes O_NONBLOCK: a reply that comes late,
  // and a reader that is slow to start.
  expectExit(launch({.input = "2024\n", .stdinFrom = Stdin::latePipe}), 0, golden("year2024.txt"),
             "");
  expectExit(launch({.input = "2024\n", .stdoutTo = Stdout::fullPipe}), 0, golden("year2024.txt"),
             "");
}

TEST(FatalStop, MonthOutsideTheYearEndsTheProcessWithStatus255) {
  for (const char* function : {"days", "header"}) {
    for (const char* month : {"0", "13", "-1"}) {
      SCOPED_TRACE(std::string(function) + " " + month);
      expectExit(launch({.program = YEARCAL_PROBE, .args = {function, month}}), 255,
                 "Disaster! Exiting ...\n", "");
    }
  }
}

TEST(FatalStop, TextGatheredBeforeTheStopIsHandedOnFirst) {
  expectExit(launch({.program = YEARCAL_PROBE, .args = {"pending", "13"}}), 255,
             "gathered, Disaster! Exiting ...\n", "");
}

}  // namespace
