// The reply's reader in memory: what it hands on to the dialogue and what it
// takes, for each kind of input, each chunk that a read gives, the
// terminal's mode around it, and the continues between.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "reply.hpp"
#include "scripted_input.hpp"
#include "support.hpp"

namespace {

using yearcal::InputKind;
using yearcal::TerminalMode;
using yearcal::test::ScriptedInput;
using yearcal::test::WatchedReader;
using Step = ScriptedInput::Step;
using StepKind = Step::Kind;
using Echo = yearcal::ReplyReader::Echo;

// A new terminal's mode: lines, echo, LF shown as CR LF.
const TerminalMode cooked{};

using yearcal::test::rawMode;

// `base` changed by `change`.
template <typename Change>
TerminalMode with(TerminalMode base, Change change) {
  // `base` came by value, so the caller's mode, often the shared `cooked`, stays as it was.
  // `change` must take its argument by reference, or what it sets is lost before the return.
  change(base);
  return base;
}

// One read's worth of input under a mode that holds throughout. Where the terminal hands on lines,
// the text's last byte matters: "2024\n" is a finished line, while "2024" without an end counts as
// one that Ctrl-D cut off, so the reader reports the end after the digits.
Step chunk(std::string_view text, const TerminalMode& mode = cooked) {
  return {.text = text, .before = mode, .after = mode};
}
// For a mode that changes while the read waits: `before` holds when it starts, `after` once it
// returns. With chunk("2", cooked, rawMode()) the "2" is no line that Ctrl-D ended, and the reader
// goes on key by key.
Step chunk(std::string_view text, const TerminalMode& before, const TerminalMode& after) {
  return {.text = text, .before = before, .after = after};
}
// A step that carries no text and leaves both modes at their defaults. `error` is an errno value
// and matters for the failing kinds; a step whose mode matters is written out in full instead.
Step event(StepKind kind, int error = 0) { return {.kind = kind, .error = error}; }
// A read that returns no bytes. What it means hangs on the mode: with lines it is Ctrl-D and ends
// the reply, with VMIN 0 it says just that no key was there and the reader tries again. A hang-up
// differs by having no mode afterwards.
Step readOfNothing(const TerminalMode& mode = cooked) {
  return {.kind = StepKind::end, .before = mode, .after = mode};
}

// One script and all that is expected after it has run. The fields from `echo` on have defaults,
// so a row names them only where it departs from them; being positional, a later one needs those
// before it spelled out.
struct Row {
  const char* name;
  InputKind kind;
  std::vector<Step> steps;
  // Characters stand for themselves, and "/" parts what was read for the number from what
  // finishing gave. "$" is an end, "^" a cancel, "!" a failure, "?" the question asked again and
  // "~" a fresh start without it. So "2024 /?1900\r/$" is a reply dropped while its line was being
  // finished, then a second one.
  std::string log;  // as WatchedReader writes it
  // What the script still holds for the next program to read. It is empty for a file even if text
  // followed the reply, since the whole buffer was read; `givenBack` accounts for that text.
  std::string unread;
  Echo echo = Echo::none;
  // Bytes returned to a file after the reply: "2024\nnext\n" is 10 bytes, the number uses 4, so 6
  // go back.
  std::size_t givenBack = 0;
  // When false, a continue cannot usefully repeat the question, so the reply starts over silently:
  // "20~1900" where a visible one logs "20?1900".
  bool seen = true;   // standard output is the terminal
  bool crLf = false;  // a stream's CR LF is one line end, as on Windows
};

// Runs the dialogue over each row with an input and a reader of its own, then compares what was
// handed on, left, echoed, given back and released.
TEST(Reader, HandsOnWhatEachReadGaveAndTakesNoMore) {
  // Keys with echo, and control characters not shown as ^X: Enter's CR goes out bare and takes the
  // cursor back to the start of its row, hence Echo::rowStart. Rows below alter this mode to show
  // when that no longer happens.
  const TerminalMode echoCr = with(rawMode(), [](TerminalMode& m) {
    m.echo = true;
    m.echoControl = false;
  });
  // VEOL is a further character that ends a line. "2024 " is then complete at its space, and
  // reading on for an LF would swallow the line after it.
  const TerminalMode eolSpace = with(cooked, [](TerminalMode& m) { m.eol = ' '; });
  // Both settings are needed: with ICRNL on, Enter's CR would become LF before it could match
  // VEOL. Here the CR arrives as it is and ends the line.
  const TerminalMode eolCr = with(cooked, [](TerminalMode& m) {
    m.crToNl = false;
    m.eol = '\r';
  });
  // VEOL2 counts only while IEXTEN is on. With it, " " is a whole line and the reader goes on to
  // "2024\n"; without it, the same " " has no line end, so it reads as cut off by Ctrl-D and
  // "2024\n" stays.
  const TerminalMode eol2Space = with(cooked, [](TerminalMode& m) { m.eol2 = ' '; });
  const TerminalMode eol2SpaceNoIexten =
      with(eol2Space, [](TerminalMode& m) { m.extended = false; });
  // 0xff is the value that a signed char holds as -1, so this mode also catches a comparison of
  // the last byte that forgets to make it unsigned.
  const TerminalMode eolFF = with(cooked, [](TerminalMode& m) { m.eol = 0xff; });
  // A slot equal to the disabled value is switched off, so the same 0xff is now plain data. The
  // full buffer is then an unfinished line, and the reader takes "next\n" as its rest.
  const TerminalMode eolFFDisabled = with(eolFF, [](TerminalMode& m) { m.disabled = 0xff; });
  // With EXTPROC the line editing is done elsewhere, so a read may return part of a line though
  // the terminal is in line mode. A lone "2" must not be taken for a line that Ctrl-D ended.
  const TerminalMode extproc = with(cooked, [](TerminalMode& m) { m.external = true; });
  // 5 + 4091 = 4096 bytes with no line end among them: a read that fills the buffer says nothing
  // about where the line stops, so the reader must go on through "yyy\n" and leave "next\n".
  const std::string fullLine = "2024 " + std::string(4091, 'x');  // the whole buffer
  // 4 + 4091 + 1 = 4096 bytes again, but the last is VEOL's space, so the line is complete and one
  // more read would take the next. The number ends at the first x.
  const std::string fullEolLine = "2024" + std::string(4091, 'x') + " ";
  const std::string fullFFLine = "2024 " + std::string(4090, 'x') + "\xff";

  const std::vector<Row> rows{
      // A file: read a buffer at a time, given back what the reply did not
      // use, the character that ended it included.
      {"file", InputKind::file, {chunk("2024\nnext\n")}, "2024\n/$", "", Echo::none, 6},
      {"file ending after the digits", InputKind::file, {chunk("2024")}, "2024$/$", ""},
      // A stream: a byte at a time; what follows the reply stays.
      {"stream", InputKind::stream, {chunk("2024\nnext\n")}, "2024\n/$", "next\n"},
      {"stream's CR LF where lines end with LF",
       InputKind::stream,
       {chunk("2024\r\nnext")},
       "2024\r/$",
       "\nnext"},
      {"stream's CR LF where it is one line end",
       InputKind::stream,
       {chunk("2024\r\nnext")},
       "2024\r/$",
       "next",
       Echo::none,
       0,
       true,
       true},
      {"stream's lone CR where CR LF is one line end",
       InputKind::stream,
       {chunk("2024\rXrest\n")},
       "2024\r/$",
       "Xrest\n",
       Echo::none,
       0,
       true,
       true},
      {"a continue at a stream",
       InputKind::stream,
       {event(StepKind::continued), chunk("2024\n")},
       "2024\n/$",
       ""},
      // A terminal that hands on lines: one line per read, whole.
      {"line",
       InputKind::terminal,
       {chunk("2024 and more\n"), chunk("next\n")},
       "2024 /$",
       "next\n",
       Echo::newRow},
      {"Enter alone first",
       InputKind::terminal,
       {chunk("\n"), chunk("2024\n")},
       "\n2024\n/$",
       "",
       Echo::newRow},
      {"a line that Ctrl-D ended",
       InputKind::terminal,
       {chunk("2024"), chunk("next\n")},
       "2024$/$",
       "next\n"},
      {"Ctrl-D after the number",
       InputKind::terminal,
       {chunk("2024 abc"), chunk("next\n")},
       "2024 /$",
       "next\n"},
      {"Ctrl-D alone", InputKind::terminal, {readOfNothing(), chunk("next\n")}, "$/$", "next\n"},
      {"VEOL before the reply",
       InputKind::terminal,
       {chunk(" ", eolSpace), chunk("2024\n", eolSpace), chunk("next\n", eolSpace)},
       " 2024\n/$",
       "next\n",
       Echo::newRow},
      {"VEOL after the number",
       InputKind::terminal,
       {chunk("2024 ", eolSpace), chunk("next\n", eolSpace)},
       "2024 /$",
       "next\n"},
      {"VEOL CR without ICRNL, Enter alone first",
       InputKind::terminal,
       {chunk("\r", eolCr), chunk("2024\r", eolCr), chunk("next\r", eolCr)},
       "\r2024\r/$",
       "next\r"},
      {"VEOL2 with IEXTEN",
       InputKind::terminal,
       {chunk(" ", eol2Space), chunk("2024\n")},
       " 2024\n/$",
       "",
       Echo::newRow},
      {"VEOL2 without IEXTEN",
       InputKind::terminal,
       {chunk(" ", eol2SpaceNoIexten), chunk("2024\n")},
       " $/$",
       "2024\n"},
      {"a line longer than the buffer",
       InputKind::terminal,
       {chunk(fullLine), chunk("yyy\n"), chunk("next\n")},
       "2024 /$",
       "next\n",
       Echo::newRow},
      {"a full buffer that VEOL ends",
       InputKind::terminal,
       {chunk(fullEolLine, eolSpace), chunk("next\n", eolSpace)},
       "2024x/$",
       "next\n"},
      {"a full buffer ending in a slot's value",
       InputKind::terminal,
       {chunk(fullFFLine, eolFF), chunk("next\n", eolFF)},
       "2024 /$",
       "next\n"},
      {"a full buffer ending in a slot's value that is _POSIX_VDISABLE",
       InputKind::terminal,
       {chunk(fullFFLine, eolFFDisabled), chunk("next\n", eolFFDisabled)},
       "2024 /$",
       "",
       Echo::newRow},
      // A terminal that hands on keys: a byte at a time, the line ending at
      // the first CR or LF, Ctrl-C and Ctrl-D cancelling the reply.
      {"keys",
       InputKind::terminal,
       {chunk("2024 and more\rnext\n", rawMode())},
       "2024 /$",
       "next\n"},
      {"keys to LF",
       InputKind::terminal,
       {chunk("\r\n  2024\nnext\n", rawMode())},
       "\r\n  2024\n/$",
       "next\n"},
      {"Ctrl-C",
       InputKind::terminal,
       {chunk("20\x03"
              "24\rnext\n",
              rawMode())},
       "20^/$",
       "24\rnext\n"},
      {"Ctrl-D on the rest of the line",
       InputKind::terminal,
       {chunk("2024 x\x04\rnext\n", rawMode())},
       "2024 /^",
       "\rnext\n"},
      {"a CR echoed as it is",
       InputKind::terminal,
       {chunk("2024\r", echoCr)},
       "2024\r/$",
       "",
       Echo::rowStart},
      {"a CR echoed as ^M",
       InputKind::terminal,
       {chunk("2024\r", with(echoCr, [](TerminalMode& m) { m.echoControl = true; }))},
       "2024\r/$",
       ""},
      {"a CR echoed as LF",
       InputKind::terminal,
       {chunk("2024\r", with(echoCr,
                             [](TerminalMode& m) {
                               // OCRNL works only under output processing, so both flags are set.
                               // The echoed CR then leaves as LF and does not return to the row's
                               // start, which is why no Echo::rowStart is expected.
                               m.post = true;
                               m.crToNlOut = true;
                             }))},
       "2024\r/$",
       ""},
      {"a CR that ends a line, echoed as it is",
       InputKind::terminal,
       {chunk("2024\r", with(eolCr, [](TerminalMode& m) { m.echoControl = false; }))},
       "2024\r/$",
       "",
       Echo::rowStart},
      {"Enter's LF as a key",
       InputKind::terminal,
       {chunk("2024\n", with(rawMode(),
                             [](TerminalMode& m) {
                               m.echo = true;
                               // This flag alone parts this row from the next. With it, the LF is
                               // Enter's own CR translated, and its echo begins a new row; without
                               // it, the LF was typed as Ctrl-J and shows as two visible
                               // characters.
                               m.crToNl = true;
                               // Without output processing an echoed LF would move down but not
                               // back to the left edge.
                               m.post = true;
                             }))},
       "2024\n/$",
       "",
       Echo::newRow},
      {"Ctrl-J as a key, shown as ^J",
       InputKind::terminal,
       {chunk("2024\n", with(rawMode(),
                             [](TerminalMode& m) {
                               // ICRNL stays off here, so the expected echo is Echo::none: ^J
                               // leaves the cursor on the question's row.
                               m.echo = true;
                               m.post = true;
                             }))},
       "2024\n/$",
       ""},
      {"VMIN 0: reads of nothing",
       InputKind::terminal,
       {readOfNothing(rawMode(0)), readOfNothing(rawMode(0)), chunk("2024\r", rawMode(0))},
       "2024\r/$",
       ""},
      {"VMIN 0 and a hang-up",
       InputKind::terminal,
       {{.kind = StepKind::end, .before = rawMode(0), .after = std::nullopt},
        chunk("2024\r", rawMode(0))},
       "$/$",
       "2024\r"},
      // The mode as it is at each read.
      {"made raw while a line was read, as a pager does",
       InputKind::terminal,
       {chunk("2", cooked, rawMode()), chunk("024\rnext\n", rawMode())},
       "2024\r/$",
       "next\n"},
      {"lines again after a key",
       InputKind::terminal,
       {chunk("2", rawMode(), cooked), chunk("024\n"), chunk("next\n")},
       "2024\n/$",
       "next\n",
       Echo::newRow},
      {"lines again on the rest of the line",
       InputKind::terminal,
       {chunk("2024 ", rawMode()), chunk("rest\n"), chunk("next\n")},
       "2024 /$",
       "next\n",
       Echo::newRow},
      {"EXTPROC, keys typed one at a time",
       InputKind::terminal,
       {chunk("2", extproc), chunk("0", extproc), chunk("2", extproc), chunk("4", extproc),
        chunk("\n", extproc), chunk("next\n", extproc)},
       "2024\n/$",
       "next\n"},
      // Continues: after the question is out, one asks it again before the
      // next read.
      {"a continue after the question",
       InputKind::terminal,
       {event(StepKind::continued), chunk("1900\n")},
       "?1900\n/$",
       "",
       Echo::newRow},
      {"a continue before the question",
       InputKind::terminal,
       {event(StepKind::continued), event(StepKind::asked), chunk("2024\n")},
       "2024\n/$",
       "",
       Echo::newRow},
      {"a continue within the reply",
       InputKind::terminal,
       {chunk("20", rawMode()), event(StepKind::continued), chunk("1900\r", rawMode())},
       "20?1900\r/$",
       ""},
      {"a continue that held the question asked again",
       InputKind::terminal,
       {chunk("20", rawMode()), event(StepKind::continued), event(StepKind::asked),
        event(StepKind::held), chunk("1900\r", rawMode())},
       "20?1900\r/$",
       ""},
      {"a continue after the question asked again",
       InputKind::terminal,
       {chunk("20", rawMode()), event(StepKind::continued), event(StepKind::asked),
        event(StepKind::continued), chunk("1900\r", rawMode())},
       "20??1900\r/$",
       ""},
      {"a continue in the background, then fg",
       InputKind::terminal,
       {event(StepKind::continued), event(StepKind::background), event(StepKind::interrupted),
        event(StepKind::foreground), event(StepKind::continued), chunk("1900\n")},
       "?1900\n/$",
       "",
       Echo::newRow},
      {"a continue where the question is not seen",
       InputKind::terminal,
       {chunk("20", rawMode()), event(StepKind::continued), chunk("1900\r", rawMode())},
       "20~1900\r/$",
       "",
       Echo::none,
       0,
       false},
      {"a continue on the rest of the line",
       InputKind::terminal,
       {chunk("2024 ", rawMode()), event(StepKind::continued), chunk("1900\r", rawMode())},
       "2024 /?1900\r/$",
       ""},
      {"a continue after a read that found nothing",
       InputKind::terminal,
       {event(StepKind::nothingYet), event(StepKind::continued), chunk("1900\n")},
       "?1900\n/$",
       "",
       Echo::newRow},
      {"a continue after the reply's line",
       InputKind::terminal,
       {chunk("2024\n"), event(StepKind::continued), chunk("next\n")},
       "2024\n/$",
       "next\n",
       Echo::newRow},
      {"a read interrupted without a continue",
       InputKind::terminal,
       {event(StepKind::interrupted), chunk("2024\n")},
       "2024\n/$",
       "",
       Echo::newRow},
      // Failures.
      {"a wait that fails",
       InputKind::terminal,
       {event(StepKind::nothingYet), event(StepKind::waitFails, ENOMEM)},
       "!/$",
       ""},
      {"a failure on the rest of the line",
       InputKind::terminal,
       {chunk("2024 ", rawMode()), event(StepKind::failed, EIO), chunk("next\r", rawMode())},
       "2024 /$",
       "next\r"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Built anew for each row, so that its counts start from nothing, and before the reader, which
    // uses it throughout the run.
    ScriptedInput input(r.steps, r.crLf);
    WatchedReader reader(input, r.kind, r.seen);
    // The real dialogue decides when the number has ended and when to finish. Its own outcome is
    // dropped: rows such as "$/$" hold no year and are still right for the reader.
    static_cast<void>(yearcal::test::runOn(reader));
    EXPECT_EQ(reader.log(), r.log);
    EXPECT_EQ(input.unread(), r.unread);
    // Asked after the run because the line end may come after the number: in "2024 and more\n" the
    // space ends the number, and the LF read while finishing makes it Echo::newRow.
    EXPECT_EQ(reader.echoedLineEnd(), r.echo);
    EXPECT_EQ(input.givenBack(), r.givenBack);
    // Exactly one release for every way a run can end, be it a reply, a cancel, a hang-up or a
    // failed wait.
    EXPECT_EQ(input.releases(), 1);
    // A stream cannot take bytes back, so no read may ask for more than one. The parentheses make
    // a vector of that many ones, where braces would make a list of two numbers; how many reads
    // there were is not compared.
    if (r.kind == InputKind::stream) {
      EXPECT_EQ(input.readSizes(), std::vector<std::size_t>(input.readSizes().size(), 1));
    }
  }
}

// A first read that finds nothing makes the reader wait once before the line arrives. The test
// tells a brief wait, after which it tries a read anyway, from one that trusts the terminal to
// wake it.
TEST(Reader, WaitsBrieflyWhereAWaitMissesKeysThatAReadWouldTake) {
  // Without lines, with VMIN over 1 and no VTIME, poll and select see the
  // terminal readable only once VMIN keys are there.
  const TerminalMode timed = with(rawMode(2), [](TerminalMode& m) { m.time = 1; });
  // Of the four modes, VMIN 2 without VTIME alone needs the brief wait: one key typed would leave
  // poll asleep until a second. VMIN 1 wakes at one key, lines wake at a whole line, and with
  // VTIME set a single key is enough.
  for (const auto& [mode, brief] : {std::pair{rawMode(2), 1}, std::pair{rawMode(1), 0},
                                    std::pair{cooked, 0}, std::pair{timed, 0}}) {
    // The first step is written out rather than made by event(), since the reader chooses its wait
    // by the mode in force at that moment.
    ScriptedInput input(
        {{.kind = StepKind::nothingYet, .before = mode, .after = mode}, chunk("2024\n", mode)});
    WatchedReader reader(input, InputKind::terminal);
    static_cast<void>(yearcal::test::runOn(reader));
    // Counts waits of both kinds, so a reader that kept polling briefly, or did not wait at all,
    // would fail here.
    EXPECT_EQ(input.waits(), 1);
    EXPECT_EQ(input.briefWaits(), brief);
  }
}

}  // namespace
