// The reader's table: a row for each thing that the reads of a reply can
// give, and what the reader hands on and takes of it. Written once for both
// levels that check a key sequence: the reader in memory runs every row
// (reply_test.cpp), and a real terminal replays the rows whose outcome rests
// on the kernel's line discipline or its echo (terminal_modes_test.cpp),
// with the keys that a person types there, which the kernel hands on as
// the row's reads.
#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reply.hpp"
#include "run.hpp"
#include "scripted_input.hpp"

namespace yearcal::test {

using Step = ScriptedInput::Step;
using StepKind = Step::Kind;
using Cursor = ReplyReader::Echo::Cursor;

// A new terminal's mode: lines, echo, LF shown as CR LF.
inline const TerminalMode cooked{};

// `base` changed by `change`.
template <typename Change>
TerminalMode with(TerminalMode base, Change change) {
  change(base);
  return base;
}

inline Step chunk(std::string_view text, const TerminalMode& mode = cooked) {
  return {.text = text, .before = mode, .after = mode};
}
inline Step chunk(std::string_view text, const TerminalMode& before, const TerminalMode& after) {
  return {.text = text, .before = before, .after = after};
}
// A message of a packet pipe or a datagram socket.
inline Step message(std::string_view text) { return {.text = text, .message = true}; }
inline Step event(StepKind kind, int error = 0) { return {.kind = kind, .error = error}; }
inline Step readOfNothing(const TerminalMode& mode = cooked) {
  return {.kind = StepKind::end, .before = mode, .after = mode};
}

// A row as a person types it at a real terminal in the row's mode (as
// cfmakeraw leaves one without ICANON, then the mode's flags), under a
// shell that reads what the program leaves.
struct AtATerminal {
  std::vector<std::string> keys;  // typed in turn once the question is out
  bool eachOnceItWaits = false;   // each key once the program waits for input
  std::string echo;               // what the terminal shows of them before the program writes
  std::string next;  // typed for the shell once the program is done; none: the row's unread
};

struct ReaderRow {
  const char* name;
  InputKind kind = InputKind::terminal;
  std::vector<Step> steps;
  std::string log;  // as WatchedReader writes it
  std::string unread;
  ReplyReader::Echo echo{};  // where the echo left the cursor
  std::size_t givenBack = 0;
  bool seen = true;                // standard output is the terminal
  bool crLf = false;               // a stream's CR LF is one line end, as on Windows
  std::optional<AtATerminal> pty;  // replayed at a real terminal too
};

// The rows, made once.
inline const std::vector<ReaderRow>& readerRows() {
  static const std::vector<ReaderRow> rows = [] {
    const TerminalMode echoCr = with(rawMode(), [](TerminalMode& m) {
      m.echo = true;
      m.echoctl = false;
    });
    const TerminalMode eolSpace = with(cooked, [](TerminalMode& m) { m.veol = ' '; });
    const TerminalMode eolCr = with(cooked, [](TerminalMode& m) {
      m.icrnl = false;
      m.veol = '\r';
    });
    const TerminalMode eol2Space = with(cooked, [](TerminalMode& m) { m.veol2 = ' '; });
    const TerminalMode eol2SpaceNoIexten =
        with(eol2Space, [](TerminalMode& m) { m.iexten = false; });
    const TerminalMode eolFF = with(cooked, [](TerminalMode& m) { m.veol = 0xff; });
    const TerminalMode eolFFDisabled = with(eolFF, [](TerminalMode& m) { m.vdisable = 0xff; });
    const TerminalMode extproc = with(cooked, [](TerminalMode& m) { m.extproc = true; });
    // stty inlcr -echoctl: Ctrl-J arrives as a CR, echoed as it is.
    const TerminalMode noEchoctl = with(cooked, [](TerminalMode& m) { m.echoctl = false; });
    const TerminalMode keysNoEchoctl = with(noEchoctl, [](TerminalMode& m) { m.icanon = false; });
    const TerminalMode noOnlcr = with(cooked, [](TerminalMode& m) { m.onlcr = false; });
    const TerminalMode noOpost = with(cooked, [](TerminalMode& m) { m.opost = false; });
    const TerminalMode ocrnlNoOpost = with(keysNoEchoctl, [](TerminalMode& m) {
      m.opost = false;
      m.ocrnl = true;
    });
    const TerminalMode unechoedCr = with(keysNoEchoctl, [](TerminalMode& m) { m.echo = false; });
    static const std::string fullLine = "2024 " + std::string(4091, 'x');  // the whole buffer
    static const std::string fullEolLine = "2024" + std::string(4091, 'x') + " ";
    static const std::string fullFFLine = "2024 " + std::string(4090, 'x') + "\xff";

    return std::vector<ReaderRow>{
        // A file: read a buffer at a time, given back what the reply did not
        // use, the character that ended it included.
        {.name = "file",
         .kind = InputKind::file,
         .steps = {chunk("2024\nnext\n")},
         .log = "2024\n/$",
         .givenBack = 6},
        {.name = "file ending after the digits",
         .kind = InputKind::file,
         .steps = {chunk("2024")},
         .log = "2024$/$"},
        // Ctrl-C and Ctrl-D are characters but in keys: here they end the
        // number as any other would.
        {.name = "a file's Ctrl-C",
         .kind = InputKind::file,
         .steps = {chunk("20\x03"
                         "24\n")},
         .log = "20\x03/$",
         .givenBack = 4},
        // A stream: a byte at a time; what follows the reply stays.
        {.name = "stream",
         .kind = InputKind::stream,
         .steps = {chunk("2024\nnext\n")},
         .log = "2024\n/$",
         .unread = "next\n"},
        {.name = "a pipe's Ctrl-D",
         .kind = InputKind::stream,
         .steps = {chunk("20\x04"
                         "24\n")},
         .log = "20\x04/$",
         .unread = "24\n"},
        {.name = "stream's CR LF where lines end with LF",
         .kind = InputKind::stream,
         .steps = {chunk("2024\r\nnext")},
         .log = "2024\r/$",
         .unread = "\nnext"},
        {.name = "stream's CR LF where it is one line end",
         .kind = InputKind::stream,
         .steps = {chunk("2024\r\nnext")},
         .log = "2024\r/$",
         .unread = "next",
         .crLf = true},
        {.name = "stream's lone CR where CR LF is one line end",
         .kind = InputKind::stream,
         .steps = {chunk("2024\rXrest\n")},
         .log = "2024\r/$",
         .unread = "Xrest\n",
         .crLf = true},
        {.name = "a continue at a stream",
         .kind = InputKind::stream,
         .steps = {event(StepKind::continued), chunk("2024\n")},
         .log = "2024\n/$"},
        // A stream that keeps messages: one whole message a read, the rest of
        // the reply's lost with it; the messages after it stay.
        {.name = "messages",
         .kind = InputKind::stream,
         .steps = {message("2024\nrest\n"), message("next\n")},
         .log = "2024\n/$",
         .unread = "next\n"},
        {.name = "a message that leaves the number open",
         .kind = InputKind::stream,
         .steps = {message("20"), message("24\n"), message("next\n")},
         .log = "2024\n/$",
         .unread = "next\n"},
        {.name = "a packet pipe that holds nothing yet",
         .kind = InputKind::stream,
         .steps = {event(StepKind::nothingYet), message("2024\nrest\n"), chunk("next\n")},
         .log = "2024\n/$",
         .unread = "next\n"},
        {.name = "a byte after a message",
         .kind = InputKind::stream,
         .steps = {message("20"), chunk("24\nnext\n")},
         .log = "2024\n/$",
         .unread = "next\n"},
        // A terminal that hands on lines: one line per read, whole.
        {.name = "line",
         .steps = {chunk("2024 and more\n"), chunk("next\n")},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::rowStart}},
        {.name = "Enter alone first",
         .steps = {chunk("\n"), chunk("2024\n")},
         .log = "\n2024\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "Enter twice, then blanks and the year",
         .steps = {chunk("\n"), chunk("\n"), chunk("   2024\n")},
         .log = "\n\n   2024\n/$",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {"\n\n   2024\n"}, .echo = "\r\n\r\n   2024\r\n"}},
        {.name = "a cooked line's Ctrl-C",
         .steps = {chunk("20\x03"
                         "24\n")},
         .log = "20\x03/$",
         .echo = {Cursor::rowStart}},
        // A line with no line end: Ctrl-D ended it, or it was typed ahead.
        // While the number may go on, it goes on into the next read.
        {.name = "a line with no line end, then more keys, then Enter",
         .steps = {chunk("20"), chunk("24\n"), chunk("next\n")},
         .log = "2024\n/$",
         .unread = "next\n",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {"20\x04"
                                     "24\n"},
                            .echo = "2024\r\n",
                            .next = "next\n"}},
        {.name = "a line that Ctrl-D ended, then a line",
         .steps = {chunk("2024"), chunk("next\n")},
         .log = "2024n/$",
         .echo = {Cursor::rowStart}},
        {.name = "Ctrl-D, then Enter",
         .steps = {chunk("2024"), chunk("\n"), chunk("next\n")},
         .log = "2024\n/$",
         .unread = "next\n",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {"2024\x04\n"}, .echo = "2024\r\n", .next = "next\n"}},
        {.name = "Ctrl-D twice",
         .steps = {chunk("2024"), readOfNothing(), chunk("next\n")},
         .log = "2024$/$",
         .unread = "next\n",
         .echo = {Cursor::unknown},
         .pty = AtATerminal{.keys = {"2024\x04\x04"}, .echo = "2024", .next = "next\n"}},
        {.name = "white space, Ctrl-D",
         .steps = {chunk("   "), chunk("7\n")},
         .log = "   7\n/$",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {"   \x04"
                                     "7\n"},
                            .echo = "   7\r\n"}},
        {.name = "a sign, Ctrl-D",
         .steps = {chunk("-"), chunk("5\n")},
         .log = "-5\n/$",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {"-\x04"
                                     "5\n"},
                            .echo = "-5\r\n"}},
        // Where the number ended in it, the rest of that line is dropped and
        // nothing more is read.
        {.name = "Ctrl-D after the number",
         .steps = {chunk("2024 abc"), chunk("next\n")},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::unknown},
         .pty = AtATerminal{.keys = {"2024 abc\x04"}, .echo = "2024 abc", .next = "next\n"}},
        {.name = "a typed-ahead burst with a line end inside",
         .steps = {chunk("2024\nabc"), chunk("next\n")},
         .log = "2024\n/$",
         .unread = "next\n",
         .echo = {Cursor::unknown}},
        {.name = "a stop while reading on",
         .steps = {chunk("20"), event(StepKind::continued), chunk("1999\n")},
         .log = "20?1999\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "a hang-up while reading on",
         .steps = {chunk("2024"), {.kind = StepKind::end, .after = std::nullopt}, chunk("next\n")},
         .log = "2024$/$",
         .unread = "next\n",
         .echo = {Cursor::unknown}},
        {.name = "a read error while reading on",
         .steps = {chunk("20"), event(StepKind::failed, EIO), chunk("next\n")},
         .log = "20!/$",
         .unread = "next\n",
         .echo = {Cursor::unknown}},
        {.name = "Ctrl-D alone",
         .steps = {readOfNothing(), chunk("next\n")},
         .log = "$/$",
         .unread = "next\n"},
        {.name = "VEOL before the reply",
         .steps = {chunk(" ", eolSpace), chunk("2024\n", eolSpace), chunk("next\n", eolSpace)},
         .log = " 2024\n/$",
         .unread = "next\n",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {" 2024\r"},
                            .eachOnceItWaits = true,
                            .echo = " 2024\r\n",
                            .next = "next\n"}},
        {.name = "VEOL after the number",
         .steps = {chunk("2024 ", eolSpace), chunk("next\n", eolSpace)},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::afterReply, 5}},
        {.name = "VEOL CR without ICRNL, Enter alone first",
         .steps = {chunk("\r", eolCr), chunk("2024\r", eolCr), chunk("next\r", eolCr)},
         .log = "\r2024\r/$",
         .unread = "next\r",
         .echo = {Cursor::afterReply, 8},
         .pty = AtATerminal{.keys = {"\r2024\r"},
                            .eachOnceItWaits = true,
                            .echo = "^M2024^M",
                            .next = "next\n"}},
        {.name = "VEOL2 with IEXTEN",
         .steps = {chunk(" ", eol2Space), chunk("2024\n")},
         .log = " 2024\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "VEOL2 with IEXTEN after the number",
         .steps = {chunk("2024 ", eol2Space), chunk("next\n")},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::afterReply, 5}},
        // No line end: the same line cut, read on past while only blanks came.
        {.name = "VEOL2 without IEXTEN",
         .steps = {chunk(" ", eol2SpaceNoIexten), chunk("2024\n")},
         .log = " 2024\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "VEOL2 without IEXTEN after the number",
         .steps = {chunk("2024 ", eol2SpaceNoIexten), chunk("next\n")},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::unknown}},
        {.name = "a line longer than the buffer",
         .steps = {chunk(fullLine), chunk("yyy\n"), chunk("next\n")},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::rowStart}},
        {.name = "a full buffer that VEOL ends",
         .steps = {chunk(fullEolLine, eolSpace), chunk("next\n", eolSpace)},
         .log = "2024x/$",
         .unread = "next\n",
         .echo = {Cursor::afterReply, 4096}},
        {.name = "a full buffer ending in a slot's value",
         .steps = {chunk(fullFFLine, eolFF), chunk("next\n", eolFF)},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::unknown}},  // the width of a byte past ASCII
        {.name = "a full buffer ending in a slot's value that is _POSIX_VDISABLE",
         .steps = {chunk(fullFFLine, eolFFDisabled), chunk("next\n", eolFFDisabled)},
         .log = "2024 /$",
         .echo = {Cursor::rowStart}},
        // A terminal that hands on keys: a byte at a time, the line ending at
        // the first CR or LF, Ctrl-C and Ctrl-D cancelling the reply.
        {.name = "keys",
         .steps = {chunk("2024 and more\rnext\n", rawMode())},
         .log = "2024 /$",
         .unread = "next\n",
         .pty = AtATerminal{.keys = {"2024 and more\rnext\n"}}},
        {.name = "keys to LF",
         .steps = {chunk("\r\n  2024\nnext\n", rawMode())},
         .log = "\r\n  2024\n/$",
         .unread = "next\n",
         .pty = AtATerminal{.keys = {"\r\n  2024\nnext\n"}}},
        {.name = "Ctrl-C",
         .steps = {chunk("20\x03"
                         "24\rnext\n",
                         rawMode())},
         .log = "20^/$",
         .unread = "24\rnext\n",
         .pty = AtATerminal{.keys = {"20\x03"
                                     "24\rnext\n"}}},
        {.name = "Ctrl-D on the rest of the line",
         .steps = {chunk("2024 x\x04\rnext\n", rawMode())},
         .log = "2024 /^",
         .unread = "\rnext\n",
         .pty = AtATerminal{.keys = {"2024 x\x04\rnext\n"}}},
        // Where the echo left the cursor, whatever ended the line.
        {.name = "a CR echoed as it is",
         .steps = {chunk("2024\r", echoCr)},
         .log = "2024\r/$",
         .echo = {Cursor::unknown},
         .pty = AtATerminal{.keys = {"2024\r"}, .echo = "2024\r"}},  // back over the question
        {.name = "a CR echoed as ^M",
         .steps = {chunk("2024\r", with(echoCr, [](TerminalMode& m) { m.echoctl = true; }))},
         .log = "2024\r/$",
         .echo = {Cursor::afterReply, 6},
         .pty = AtATerminal{.keys = {"2024\r"}, .echo = "2024^M"}},
        {.name = "a CR echoed as LF",
         .steps = {chunk("2024\r", with(echoCr,
                                        [](TerminalMode& m) {
                                          m.opost = true;
                                          m.ocrnl = true;
                                        }))},
         .log = "2024\r/$",
         .echo = {Cursor::belowReply},
         .pty = AtATerminal{.keys = {"2024\r"}, .echo = "2024\n"}},
        {.name = "OCRNL without OPOST",
         .steps = {chunk("2024\r", ocrnlNoOpost)},
         .log = "2024\r/$",
         .echo = {Cursor::unknown}},
        {.name = "a CR where echo is off",
         .steps = {chunk("2024\r", unechoedCr)},
         .log = "2024\r/$"},
        {.name = "a CR that ends a line, echoed as it is",
         .steps = {chunk("2024\r", with(eolCr, [](TerminalMode& m) { m.echoctl = false; }))},
         .log = "2024\r/$",
         .echo = {Cursor::unknown}},
        // stty inlcr -echoctl: 2024, Ctrl-J (a CR), Ctrl-D; and as keys.
        {.name = "a cut line's CR",
         .steps = {chunk("2024\r", noEchoctl)},
         .log = "2024\r/$",
         .echo = {Cursor::unknown}},
        {.name = "INLCR's CR as a key",
         .steps = {chunk("2024\r", keysNoEchoctl)},
         .log = "2024\r/$",
         .echo = {Cursor::unknown}},
        {.name = "a CR within an ended line",
         .steps = {chunk("2024\r\n", noEchoctl)},
         .log = "2024\r/$",
         .echo = {Cursor::rowStart}},
        // Without ONLCR, or OPOST, the echoed LF goes down and not back.
        {.name = "no ONLCR",
         .steps = {chunk("2024\n", noOnlcr)},
         .log = "2024\n/$",
         .echo = {Cursor::belowReply},
         .pty = AtATerminal{.keys = {"2024\n"}, .echo = "2024\n"}},
        {.name = "no OPOST",
         .steps = {chunk("2024\n", noOpost)},
         .log = "2024\n/$",
         .echo = {Cursor::belowReply},
         .pty = AtATerminal{.keys = {"2024\n"}, .echo = "2024\n"}},
        {.name = "Enter's LF as a key",
         .steps = {chunk("2024\n", with(rawMode(),
                                        [](TerminalMode& m) {
                                          m.echo = true;
                                          m.icrnl = true;
                                          m.opost = true;
                                        }))},
         .log = "2024\n/$",
         .echo = {Cursor::rowStart},
         .pty = AtATerminal{.keys = {"2024\r"}, .echo = "2024\r\n"}},
        {.name = "Ctrl-J as a key, shown as ^J",
         .steps = {chunk("2024\n", with(rawMode(),
                                        [](TerminalMode& m) {
                                          m.echo = true;
                                          m.opost = true;
                                        }))},
         .log = "2024\n/$",
         .echo = {Cursor::afterReply, 6},
         .pty = AtATerminal{.keys = {"2024\n"}, .echo = "2024^J"}},
        {.name = "VMIN 0: reads of nothing",
         .steps = {readOfNothing(rawMode(0)), readOfNothing(rawMode(0)),
                   chunk("2024\r", rawMode(0))},
         .log = "2024\r/$"},
        {.name = "VMIN 0 and a hang-up",
         .steps = {{.kind = StepKind::end, .before = rawMode(0), .after = std::nullopt},
                   chunk("2024\r", rawMode(0))},
         .log = "$/$",
         .unread = "2024\r"},
        // The mode as it is at each read.
        {.name = "made raw while a line was read, as a pager does",
         .steps = {chunk("2", cooked, rawMode()), chunk("024\rnext\n", rawMode())},
         .log = "2024\r/$",
         .unread = "next\n"},
        {.name = "lines again after a key",
         .steps = {chunk("2", rawMode(), cooked), chunk("024\n"), chunk("next\n")},
         .log = "2024\n/$",
         .unread = "next\n",
         .echo = {Cursor::rowStart}},
        {.name = "lines again on the rest of the line",
         .steps = {chunk("2024 ", rawMode()), chunk("rest\n"), chunk("next\n")},
         .log = "2024 /$",
         .unread = "next\n",
         .echo = {Cursor::rowStart}},
        {.name = "EXTPROC, keys typed one at a time",
         .steps = {chunk("2", extproc), chunk("0", extproc), chunk("2", extproc),
                   chunk("4", extproc), chunk("\n", extproc), chunk("next\n", extproc)},
         .log = "2024\n/$",
         .unread = "next\n",
         .pty =
             AtATerminal{
                 .keys = {"2", "0", "2", "4", "\r"}, .eachOnceItWaits = true, .next = "next\n"}},
        // Continues: after the question is out, one asks it again before the
        // next read.
        {.name = "a continue after the question",
         .steps = {event(StepKind::continued), chunk("1900\n")},
         .log = "?1900\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "a continue before the question",
         .steps = {event(StepKind::continued), event(StepKind::asked), chunk("2024\n")},
         .log = "2024\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "a continue within the reply",
         .steps = {chunk("20", rawMode()), event(StepKind::continued), chunk("1900\r", rawMode())},
         .log = "20?1900\r/$"},
        {.name = "a continue that held the question asked again",
         .steps = {chunk("20", rawMode()), event(StepKind::continued), event(StepKind::asked),
                   event(StepKind::held), chunk("1900\r", rawMode())},
         .log = "20?1900\r/$"},
        {.name = "a continue after the question asked again",
         .steps = {chunk("20", rawMode()), event(StepKind::continued), event(StepKind::asked),
                   event(StepKind::continued), chunk("1900\r", rawMode())},
         .log = "20??1900\r/$"},
        {.name = "a continue in the background, then fg",
         .steps = {event(StepKind::continued), event(StepKind::background),
                   event(StepKind::interrupted), event(StepKind::foreground),
                   event(StepKind::continued), chunk("1900\n")},
         .log = "?1900\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "a continue where the question is not seen",
         .steps = {chunk("20", rawMode()), event(StepKind::continued), chunk("1900\r", rawMode())},
         .log = "20~1900\r/$",
         .seen = false},
        {.name = "a continue on the rest of the line",
         .steps = {chunk("2024 ", rawMode()), event(StepKind::continued),
                   chunk("1900\r", rawMode())},
         .log = "2024 /?1900\r/$"},
        {.name = "a continue after a read that found nothing",
         .steps = {event(StepKind::nothingYet), event(StepKind::continued), chunk("1900\n")},
         .log = "?1900\n/$",
         .echo = {Cursor::rowStart}},
        {.name = "a continue after the reply's line",
         .steps = {chunk("2024\n"), event(StepKind::continued), chunk("next\n")},
         .log = "2024\n/$",
         .unread = "next\n",
         .echo = {Cursor::rowStart}},
        {.name = "a read interrupted without a continue",
         .steps = {event(StepKind::interrupted), chunk("2024\n")},
         .log = "2024\n/$",
         .echo = {Cursor::rowStart}},
        // Failures.
        {.name = "a wait that fails",
         .steps = {event(StepKind::nothingYet), event(StepKind::waitFails, ENOMEM)},
         .log = "!/$"},
        {.name = "a failure on the rest of the line",
         .steps = {chunk("2024 ", rawMode()), event(StepKind::failed, EIO),
                   chunk("next\r", rawMode())},
         .log = "2024 /$",
         .unread = "next\r"},
    };
  }();
  return rows;
}

}  // namespace yearcal::test
