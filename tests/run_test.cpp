// The dialogue in memory: the reply parsed, the calendar written, and what
// the dialogue does with each thing a reader can give it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;
using Kind = ScriptedReply::Kind;
using Next = ScriptedReply::Next;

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
  std::string_view message;
};

constexpr std::array<Refusal, 11> refusals{{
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

TEST(Run, ReadsUpToTheFirstCharacterThatCannotContinueTheNumberThenFinishesOnce) {
  struct Taken {
    std::string_view reply;
    std::size_t used;
  };
  constexpr std::array<Taken, 5> cases{{
      {"  2024\nmore lines\n", 6},
      {"2024abc", 4},
      {"2024", 4},
      {"abc\n", 0},
      {"- 5\n", 1},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedReply reader(c.reply);
    static_cast<void>(runOn(reader));
    EXPECT_EQ(reader.used(), c.used);
    EXPECT_EQ(reader.finishedAt(), std::vector<std::size_t>{c.used});
  }
}

TEST(Run, AWriteThatFailsAnywhereEndsTheRunWithAWriteError) {
  // Whichever write of the run it is, the question or any later line.
  const int writes = runWith("2024\n").writes;
  ASSERT_GT(writes, 100);  // one per line at least
  const std::string calendar = golden("year2024.txt");
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    const auto outcome = runWith("2024\n", n);
    EXPECT_EQ(outcome.status, yearcal::exitFailure);
    EXPECT_EQ(outcome.err, "yearcal: write error: Input/output error\n");
    EXPECT_EQ(outcome.writes, n);  // nothing more is tried
    EXPECT_EQ(calendar.substr(0, outcome.out.size()), outcome.out);
  }
}

// What the dialogue makes of each thing a reader gives: the calendar's
// golden file, or the line on standard error.
struct Script {
  const char* name;
  std::vector<ScriptedReply::Step> steps;
  std::deque<Next> finishes;  // what finish() gives, in turn
  std::string out;            // standard output: the golden file, or the question line
  std::string err;
};

ScriptedReply::Step failed(int error) { return {.kind = Kind::failed, .error = error}; }

std::string readError(int error) {
  return std::string("yearcal: read error: ") + std::strerror(error) + "\n";
}

TEST(Run, DoesWhatTheReaderSays) {
  const std::string y1900 = golden("year1900.txt");
  const std::string y2024 = golden("year2024.txt");
  // After a stop the question is asked again where it was asked, at the
  // start of its row, and the reply read anew.
  const std::string askedAgain = question + "\r" + y1900;
  const std::string ioError = readError(EIO);
  const std::string seekError = readError(ESPIPE);
  const std::vector<Script> scripts{
      {"a read that failed", {failed(EISDIR)}, {}, questionLine, readError(EISDIR)},
      {"a failure within the number", {{.text = "20"}, failed(EIO)}, {}, questionLine, ioError},
      {"the end of the input after the digits",
       {{.text = "2024"}, {.kind = Kind::end}},
       {},
       y2024,
       {}},
      {"Ctrl-C within the number",
       {{.text = "20"}, {.kind = Kind::cancelled}},
       {},
       questionLine,
       std::string(notAYear)},
      {"Ctrl-D on the rest of the line",
       {{.text = "2024 x"}},
       {{.kind = Kind::cancelled}},
       questionLine,
       std::string(notAYear)},
      {"the reply not given back",
       {{.text = "2024\n"}},
       {{.kind = Kind::failed, .error = ESPIPE}},
       questionLine,
       seekError},
      {"the first failure kept",
       {{.text = "20"}, failed(EIO)},
       {{.kind = Kind::failed, .error = ESPIPE}},
       questionLine,
       ioError},
      {"asked again within the number",
       {{.text = "20"}, {.kind = Kind::askedAgain}, {.text = "1900\n"}},
       {},
       askedAgain,
       {}},
      {"asked again on the rest of the line",
       {{.text = "2024 "}, {.text = "1900\n"}},
       {{.kind = Kind::askedAgain}},
       askedAgain,
       {}},
      {"asked again before a failure",
       {{.kind = Kind::askedAgain}, failed(EIO)},
       {},
       question + "\r" + questionLine,
       ioError},
      {"started over without the question",
       {{.text = "20"}, {.kind = Kind::startedOver}, {.text = "1900\n"}},
       {},
       y1900,
       {}},
  };
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.name);
    ScriptedReply reader(s.steps, s.finishes);
    const auto outcome = runOn(reader);
    EXPECT_EQ(outcome.status, s.err.empty() ? yearcal::exitOk : yearcal::exitFailure);
    EXPECT_EQ(outcome.out, s.out);
    EXPECT_EQ(outcome.err, s.err);
  }
}

TEST(Run, AQuestionAskedAgainThatCannotBeWrittenIsNotWaitedOn) {
  ScriptedReply reader({{.text = "20"}, {.kind = Kind::askedAgain}, {.text = "1900\n"}});
  const auto outcome = runOn(reader, {}, 2);
  EXPECT_EQ(outcome.status, yearcal::exitFailure);
  EXPECT_EQ(outcome.err, "yearcal: write error: Input/output error\n");
  EXPECT_EQ(reader.used(), 2U);
}

TEST(Run, ABadReplyEndsTheQuestionsLineWithoutColours) {
  // No coloured empty row is left behind; a good run keeps its own.
  const yearcal::Output::Framing colours{.colours = yearcal::Output::Colours::blueOnWhite};
  const std::string asked = blueOnWhite + question + ownColours;
  for (const auto& [reply, lineEnd] :
       {std::pair{"abc\n", "\n"}, std::pair{"", "\n"}, std::pair{"99999999999\n", "\n"},
        std::pair{"2024\n", "\x1b[34;47;107m\x1b[K\x1b[0m\n"}}) {
    SCOPED_TRACE(reply);
    ScriptedReply reader(reply);
    const auto outcome = runOn(reader, colours);
    EXPECT_EQ(outcome.out.substr(0, asked.size() + std::strlen(lineEnd)), asked + lineEnd);
  }
}

TEST(Run, TheLineEndAfterTheReplyPadsTheRowWhereTheEchoLeftTheCursor) {
  // After the question's row (nothing echoed), on the fresh row that an
  // echoed Enter began; on the row below that an LF echoed without CR went
  // down to, from its start; or, after a CR echoed back over the question,
  // or an echo not known, on a fresh row that this line end starts first.
  const std::string painted = blueOnWhite + paintRow + std::string(21, ' ') + ownColours + "\n";
  const std::string unpadded = blueOnWhite + paintRow + ownColours + "\n";  // the question fills it
  const std::string asked = blueOnWhite + question + ownColours;
  using Where = ScriptedReply::Echo::Cursor;
  for (const auto& [cursor, lineEnd] :
       {std::pair{Where::afterReply, unpadded}, std::pair{Where::rowStart, painted},
        std::pair{Where::belowReply, "\r" + painted}, std::pair{Where::unknown, "\n" + painted}}) {
    SCOPED_TRACE(static_cast<int>(cursor));
    ScriptedReply reader("2024\n");
    reader.echoes({cursor});
    const auto outcome = runOn(reader, {.colours = yearcal::Output::Colours::blueOnWhite});
    EXPECT_EQ(outcome.out.substr(0, asked.size() + lineEnd.size()), asked + lineEnd);
  }
}

TEST(Run, AtANarrowTerminalTheQuestionsRowIsPaddedPastTheEchoedReply) {
  // 15 columns: the question (38) and an echoed "2024" (4) end 12 columns
  // into the third row, which the line end fills: 3 more, and no stray row.
  const auto narrow = [](yearcal::Output::Display& d) {
    d.columns = 15;
    return true;
  };
  ScriptedReply reader("2024\n");
  reader.echoes({ScriptedReply::Echo::Cursor::afterReply, 4});
  const auto outcome =
      runOn(reader, {.colours = yearcal::Output::Colours::blueOnWhite, .display = narrow});
  const std::string lineEnd = blueOnWhite + paintRow + "   " + ownColours + "\n";
  const std::string asked = blueOnWhite + question + ownColours;
  EXPECT_EQ(outcome.out.substr(0, asked.size() + lineEnd.size()), asked + lineEnd);
}

}  // namespace
