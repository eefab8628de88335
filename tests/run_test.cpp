#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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
  const yearcal::ReplyHooks hooks{.releaseReply = [](std::FILE* in, yearcal::Source /*source*/) {
    released.push_back(std::ftell(in));
    return true;
  }};
  const auto given = runWith("2024\nnext line\n", yearcal::Source::file, hooks);
  EXPECT_EQ(released, std::vector<long>{4});
  EXPECT_EQ(given.out, golden("year2024.txt"));
  // A reply that cannot be given back is a read error, before any calendar.
  const yearcal::ReplyHooks failing{
      .releaseReply = [](std::FILE* /*in*/, yearcal::Source /*source*/) {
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

namespace {

using yearcal::Source;

const std::string question = "What year do you want a calendar for? ";

TEST(Run, ABadReplyEndsTheQuestionsLineWithoutColours) {
  // No coloured empty row is left behind; a good run keeps its own.
  const std::string on = "\x1b[34;47;107m";
  const std::string off = "\x1b[0m";
  const yearcal::Output::Framing colours{.colours = yearcal::Output::Colours::blueOnWhite,
                                         .fieldWidth = 21};
  const std::string asked = on + question + off;
  for (const auto& [reply, lineEnd] :
       {std::pair{"abc\n", "\n"}, std::pair{"", "\n"}, std::pair{"99999999999\n", "\n"},
        std::pair{"2024\n", "\x1b[34;47;107m\x1b[K\x1b[0m\n"}}) {
    SCOPED_TRACE(reply);
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fputs(reply, in);
    std::rewind(in);
    const auto outcome = yearcal::test::runOn(in, Source::terminal, {}, colours);
    std::fclose(in);
    EXPECT_EQ(outcome.out.substr(0, asked.size() + std::strlen(lineEnd)), asked + lineEnd);
  }
}

// A terminal's reply as its reads see it, step by step.
struct Step {
  enum class Kind {
    bytes,        // these bytes, one read each
    nothing,      // a read that returns nothing, as in raw mode with VMIN 0
    interrupted,  // a read that a signal interrupts (EINTR)
    continued,    // the same, by SIGCONT after a stop
  };
  Kind kind;
  std::string_view bytes;
};

// Hands the steps to the run's reads, and answers its hooks.
class ScriptedTerminal {
 public:
  explicit ScriptedTerminal(std::vector<Step> steps)
      : steps_(std::move(steps)), file_(fopencookie(this, "r", {read, nullptr, nullptr, nullptr})) {
    current = this;
    std::setvbuf(file_, nullptr, _IONBF, 0);  // as the program reads a terminal
  }
  ScriptedTerminal(const ScriptedTerminal&) = delete;
  ScriptedTerminal& operator=(const ScriptedTerminal&) = delete;
  ScriptedTerminal(ScriptedTerminal&&) = delete;
  ScriptedTerminal& operator=(ScriptedTerminal&&) = delete;
  ~ScriptedTerminal() {
    std::fclose(file_);
    current = nullptr;
  }

  yearcal::test::Outcome run(Source source) {
    const yearcal::ReplyHooks hooks{wait, nullptr, nullptr, continued};
    auto outcome = yearcal::test::runOn(file_, source, hooks);
    outcome.inputUsed = static_cast<long>(used_);
    return outcome;
  }

  [[nodiscard]] int waits() const { return waits_; }

 private:
  static ssize_t read(void* self, char* buffer, std::size_t size) {
    auto* t = static_cast<ScriptedTerminal*>(self);
    if (t->step_ == t->steps_.size() || size == 0) {
      return 0;  // the end of the input
    }
    Step& s = t->steps_[t->step_];
    switch (s.kind) {
      case Step::Kind::bytes:
        buffer[0] = s.bytes[0];
        s.bytes.remove_prefix(1);
        if (s.bytes.empty()) {
          ++t->step_;
        }
        ++t->used_;
        return 1;
      case Step::Kind::nothing:
        ++t->step_;
        return 0;
      case Step::Kind::interrupted:
      case Step::Kind::continued:
        t->continued_ = s.kind == Step::Kind::continued;
        ++t->step_;
        errno = EINTR;
        return -1;
    }
    return -1;
  }
  static bool wait() {
    ++current->waits_;
    return current->step_ < current->steps_.size();  // the end of the script: the end of input
  }
  static bool continued() { return std::exchange(current->continued_, false); }

  static inline ScriptedTerminal* current = nullptr;
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  std::size_t used_ = 0;
  bool continued_ = false;
  int waits_ = 0;
  std::FILE* file_ = nullptr;
};

Step bytes(std::string_view b) { return {Step::Kind::bytes, b}; }
constexpr Step nothing{Step::Kind::nothing, {}};
constexpr Step interrupted{Step::Kind::interrupted, {}};
constexpr Step continuedAfterAStop{Step::Kind::continued, {}};

TEST(Run, AtARawTerminalTheReplysLineEndsAtCROrLF) {
  // Enter gives CR there; Ctrl-C and Ctrl-D are bytes like any other, and
  // end the run with no calendar; a read that returns nothing is waited out.
  struct Case {
    std::vector<Step> steps;
    const char* goldenFile;  // nullptr: not a year
    long used;
    int waits;
  };
  const std::vector<Case> cases{
      {{bytes("2024 and more\rnext line\r")}, "year2024.txt", 14, 0},
      {{bytes("2024\nnext line\r")}, "year2024.txt", 5, 0},
      {{bytes("\r\r\n  1900\r")}, "year1900.txt", 10, 0},
      {{bytes("20"), nothing, nothing, bytes("24\r")}, "year2024.txt", 5, 2},
      {{bytes("20\x03"
              "24\r")},
       nullptr,
       3,
       0},
      {{bytes("2024 x\x04\r")}, nullptr, 7, 0},
      {{bytes("\x03")}, nullptr, 1, 0},
      {{bytes("2024"), nothing}, "year2024.txt", 4, 1},  // the end of the input ends the line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    ScriptedTerminal terminal(c.steps);
    const auto outcome = terminal.run(Source::rawTerminal);
    EXPECT_EQ(outcome.inputUsed, c.used);
    EXPECT_EQ(terminal.waits(), c.waits);
    if (c.goldenFile == nullptr) {
      EXPECT_EQ(outcome.status, yearcal::exitFailure);
      EXPECT_EQ(outcome.out, questionLine);
      EXPECT_EQ(outcome.err, notAYear);
    } else {
      EXPECT_EQ(outcome.status, yearcal::exitOk);
      EXPECT_EQ(outcome.out, golden(c.goldenFile));
    }
  }
}

TEST(Run, AContinueAfterAStopAsksAgainAndAnyOtherSignalIsRetried) {
  // After Ctrl-Z the terminal dropped what was typed, which is still on the
  // screen: a fresh line, the question, and a fresh reply.
  for (const Source source : {Source::terminal, Source::rawTerminal}) {
    ScriptedTerminal terminal(
        {bytes("20"), interrupted, bytes("2"), continuedAfterAStop, bytes("1900\n")});
    const auto outcome = terminal.run(source);
    EXPECT_EQ(outcome.status, yearcal::exitOk);
    EXPECT_EQ(outcome.out, question + "\n" + golden("year1900.txt"));
    ScriptedTerminal retried({bytes("20"), interrupted, interrupted, bytes("24\n")});
    EXPECT_EQ(retried.run(source).out, golden("year2024.txt"));
  }
  // Only a terminal's reply is asked for again.
  ScriptedTerminal pipe({bytes("20"), continuedAfterAStop, bytes("24\n")});
  EXPECT_EQ(pipe.run(Source::stream).out, golden("year2024.txt"));
}

}  // namespace
