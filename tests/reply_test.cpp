// The reply's reader in memory: what it hands on to the dialogue and what it
// takes, for each kind of input, each chunk that a read gives, the
// terminal's mode around it, and the continues between (the table:
// reader_rows.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "reader_rows.hpp"
#include "reply.hpp"
#include "scripted_input.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;
using yearcal::InputKind;
using yearcal::TerminalMode;

TEST(Reader, HandsOnWhatEachReadGaveAndTakesNoMore) {
  for (const ReaderRow& r : readerRows()) {
    SCOPED_TRACE(r.name);
    ScriptedInput input(r.steps, r.crLf);
    WatchedReader reader(input, r.kind, r.seen);
    static_cast<void>(runOn(reader));
    EXPECT_EQ(reader.log(), r.log);
    EXPECT_EQ(input.unread(), r.unread);
    EXPECT_EQ(reader.echo().cursor, r.echo.cursor);
    EXPECT_EQ(reader.echo().columns, r.echo.columns);
    EXPECT_EQ(input.givenBack(), r.givenBack);
    EXPECT_EQ(input.lost(), "") << "a read too small for its message";
    EXPECT_EQ(input.releases(), 1);
    const bool messages =
        std::any_of(r.steps.begin(), r.steps.end(), [](const Step& s) { return s.message; });
    if (r.kind == InputKind::stream && !messages) {
      EXPECT_EQ(input.readSizes(), std::vector<std::size_t>(input.readSizes().size(), 1));
    }
  }
}

TEST(Reader, WaitsBrieflyWhereAWaitMissesKeysThatAReadWouldTake) {
  // Without lines, with VMIN over 1 and no VTIME, poll and select see the
  // terminal readable only once VMIN keys are there.
  const TerminalMode timed = with(rawMode(2), [](TerminalMode& m) { m.vtime = 1; });
  for (const auto& [mode, brief] : {std::pair{rawMode(2), 1}, std::pair{rawMode(1), 0},
                                    std::pair{cooked, 0}, std::pair{timed, 0}}) {
    ScriptedInput input(
        {{.kind = StepKind::nothingYet, .before = mode, .after = mode}, chunk("2024\n", mode)});
    WatchedReader reader(input, InputKind::terminal);
    static_cast<void>(runOn(reader));
    EXPECT_EQ(input.waits(), 1);
    EXPECT_EQ(input.briefWaits(), brief);
  }
}

}  // namespace
