// The real program, run as a user or a script would run it.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "launch.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;

// How the run ended and what it said on its standard error.
void expectEnd(const Exit& e, int code, const std::string& err) {
  EXPECT_FALSE(e.timedOut);
  EXPECT_TRUE(e.exited) << "killed by signal " << e.code;
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.err, err);
}

void expectExit(const Exit& e, int code, const std::string& out, const std::string& err) {
  expectEnd(e, code, err);
  EXPECT_EQ(e.out, out);
}

TEST(Program, PrintsTheCalendarOfAPipedReply) {
  expectExit(launch({.input = "2024\n", .stdinFrom = Stdin::pipe}), 0, golden("year2024.txt"), "");
}

TEST(Program, PrintsTheCalendarOfAReplyInAFile) {
  expectExit(launch({.input = "2024\n", .stdinFrom = Stdin::file}), 0, golden("year2024.txt"), "");
}

TEST(Program, LeavesTheRestOfTheInputUnread) {
  // Reading stops at the first character that cannot continue the number.
  const Exit e = launch({.input = "  2024\nmore lines\n"});
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.inputConsumed, 6);
}

TEST(Program, KilledWhileItWritesItHasLeftTheFileToTheNextReader) {
  // The offset is put back right after the reply is read, so a script that
  // reads the same file next does not lose the year's line, however the
  // run ends: here stuck writing the line end after the question.
  struct Death {
    int sent = 0;    // 0: the reader leaves, SIGPIPE at its default
    int signal = 0;  // what ends the program
  };
  constexpr std::array<Death, 2> cases{{{.signal = SIGPIPE}, {.sent = SIGTERM, .signal = SIGTERM}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    const Exit e = launch({.input = "2024\nnext line\n",
                           .stdoutTo = Stdout::narrowPipe,
                           .room = question.size(),
                           .signalWhenStuck = c.sent});
    EXPECT_FALSE(e.exited);
    EXPECT_EQ(e.code, c.signal);
    EXPECT_EQ(e.out, question);
    EXPECT_EQ(e.inputConsumed, 4);
  }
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
      {.input = "2024\nnext line\n", .rest = "next line\n"},
      {.input = "  2024abc\n" + longRest, .rest = "bc\n" + longRest},
      {.input = "2024", .rest = ""},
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

TEST(Program, ReadsInputThatKeepsMessagesAMessageAtATime) {
  // A read of a byte would lose the rest of its message: each is read
  // whole, the messages after the one the number ended in left whole. What
  // the reply leaves of its own message is lost with it.
  struct Case {
    std::vector<std::string> messages;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases{
      {{"2024\n", "rest\n"}, {"rest\n"}},
      {{"2024 and more\n", "rest\n", "next\n"}, {"rest\n", "next\n"}},
      {{"  20", "24\n", "rest\n"}, {"rest\n"}},  // the number goes on into the next
  };
  for (const Stdin from : {Stdin::seqpacketSocket, Stdin::datagramSocket, Stdin::packetPipe}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(from) << " " << c.messages[0]);
      const Exit e = launch({.messages = c.messages, .stdinFrom = from});
      expectExit(e, 0, golden("year2024.txt"), "");
      EXPECT_EQ(e.messagesLeft, c.left);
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
  // A peer that resets the socket while the program waits, blocking or not.
  for (const Stdin reset : {Stdin::resetSocket, Stdin::resetNonBlockingSocket}) {
    expectExit(launch({.stdinFrom = reset}), 1, questionLine,
               "yearcal: read error: Connection reset by peer\n");
  }
}

TEST(Program, IgnoresItsArguments) {
  expectExit(launch({.child = {.argv = {YEARCAL_PROGRAM, "--help", "-y", "1999", "--", "x"}},
                     .input = "2022\n"}),
             0, golden("year2022.txt"), "");
}

TEST(Program, WritesNoEscapeSequenceToAPipe) {
  // Even where a terminal would get colours.
  const Exit e = launch({.child = {.env = {{"TERM", "xterm-256color"}, {"NO_COLOR", std::nullopt}}},
                         .input = "2024\n"});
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
      {.stdoutTo = Stdout::devFull, .message = "yearcal: write error: No space left on device\n"},
      {.stdoutTo = Stdout::closed, .message = "yearcal: write error: Bad file descriptor\n"},
      // SIGPIPE ignored
      {.stdoutTo = Stdout::brokenPipe, .message = "yearcal: write error: Broken pipe\n"},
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

TEST(Program, ReportsAWriteThatFailsAfterTheQuestion) {
  // The question and the first lines get through, a later line does not.
  struct LaterLoss {
    Stdout stdoutTo = Stdout::captured;
    int ignored = 0;            // the write's signal, ignored so that the write fails instead
    bool fillsTheRoom = false;  // a write that fits in part is made in part
    const char* message = "";
  };
  constexpr std::array<LaterLoss, 2> cases{{
      // A file at its size limit, SIGXFSZ ignored as after trap '' XFSZ.
      {.stdoutTo = Stdout::limitedFile,
       .ignored = SIGXFSZ,
       .fillsTheRoom = true,
       .message = "yearcal: write error: File too large\n"},
      // A reader that leaves after the first lines, SIGPIPE ignored: a
      // pipe takes a short write whole or not at all.
      {.stdoutTo = Stdout::narrowPipe,
       .ignored = SIGPIPE,
       .message = "yearcal: write error: Broken pipe\n"},
  }};
  constexpr std::size_t room = 200;
  const std::string calendar = golden("year2024.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Exit e = launch({.child = {.ignored = {c.ignored}},
                           .input = "2024\n",
                           .stdoutTo = c.stdoutTo,
                           .room = room});
    // What got through: the question and the calendar's first lines, and
    // no more than fits.
    expectEnd(e, 1, c.message);
    EXPECT_GT(e.out.size(), questionLine.size());
    EXPECT_LE(e.out.size(), room);
    if (c.fillsTheRoom) {
      EXPECT_EQ(e.out.size(), room);
    }
    EXPECT_EQ(calendar.substr(0, e.out.size()), e.out);
  }
}

TEST(Program, WaitsOnNonBlockingPipesInsteadOfFailing) {
  // A parent may hand over its pipes O_NONBLOCK.
  struct NonBlocking {
    std::string input;
    Stdin stdinFrom = Stdin::file;
    Stdout stdoutTo = Stdout::captured;
  };
  const std::array<NonBlocking, 4> cases{{
      {.input = "2024\n", .stdinFrom = Stdin::latePipe},  // a reply that comes late
      // Its end right after the digits.
      {.input = "2024", .stdinFrom = Stdin::nonBlockingPipe},
      // After a wait the stream's error state is cleared: the end of the
      // input that follows is no read error.
      {.input = "2024", .stdinFrom = Stdin::latePipe},
      {.input = "2024\n", .stdoutTo = Stdout::fullPipe},  // a reader that is slow to start
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << " " << static_cast<int>(c.stdinFrom));
    expectExit(launch({.input = c.input, .stdinFrom = c.stdinFrom, .stdoutTo = c.stdoutTo}), 0,
               golden("year2024.txt"), "");
  }
}

TEST(FatalStop, MonthOutsideTheYearEndsTheProcessWithStatus255) {
  for (const char* function : {"days", "header"}) {
    for (const char* month : {"0", "13", "-1"}) {
      SCOPED_TRACE(std::string(function) + " " + month);
      expectExit(launch({.child = {.argv = {YEARCAL_PROBE, function, month}}}), 255,
                 "Disaster! Exiting ...\n", "");
    }
  }
}

TEST(FatalStop, TextGatheredBeforeTheStopIsHandedOnFirst) {
  expectExit(launch({.child = {.argv = {YEARCAL_PROBE, "pending", "13"}}}), 255,
             "gathered, Disaster! Exiting ...\n", "");
}

}  // namespace
