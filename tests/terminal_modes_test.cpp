// The program at a terminal in its other modes: raw, non-canonical with
// any VMIN and VTIME, changed while the program waits (as a pager changes
// it), without the output's CR; the echo of the reply's line end; and
// standard inputs that are terminals in name only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "launch.hpp"
#include "output.hpp"
#include "pseudo_terminal.hpp"
#include "pty.hpp"
#include "reader_rows.hpp"
#include "screen.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;

using Terminal = PseudoTerminal;

// A run at a pty, as a row: the terminal's mode, the keys a person types,
// and what the terminal shows. Under sh unless it says otherwise, which
// runs the program, then reads a line and shows the program's status and
// that line (shellReadsAfter): what the program left of the keys.
struct PtyRow {
  std::string name;
  termios modes;
  Environment env = xterm;
  bool underShell = true;         // else the program alone, the session's leader
  std::vector<std::string> keys;  // typed in turn once the question is on the screen
  bool eachOnceItWaits = false;   // each key typed once the program waits for input
  std::string shown;              // the screen from its start once the keys are read
  std::string next;               // then typed, for the shell's read
  std::string end;                // after `shown`: the shell's "<status:line>"
  int status = 0;                 // the program's, where it runs alone
  // The screen is `shown` and `end`; else it starts with `shown` and ends
  // with `end`, the echo of `next` between.
  bool whole = true;
};

// Each row run in turn, up to the first that fails fatally; under sh, the
// run ends with the shell's status 0, else with the row's.
void replay(const std::vector<PtyRow>& rows) {
  for (const PtyRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{YEARCAL_PROGRAM};
    if (row.underShell) {
      argv = {"sh", "-c", shellReadsAfter, YEARCAL_PROGRAM};
    }
    TerminalRun run({.child = {.argv = argv, .env = row.env}, .modes = row.modes});
    ASSERT_TRUE(asksTheQuestion(run));
    const pid_t program = row.eachOnceItWaits ? programOf(run) : run.pid();
    for (const std::string& key : row.keys) {
      if (row.eachOnceItWaits) {
        ASSERT_TRUE(blockedInWait(program)) << run.screen();
      }
      run.type(key);
    }
    ASSERT_NE(run.readUntil(row.shown), std::string::npos) << run.screen();
    if (!row.next.empty()) {
      run.type(row.next);
    }
    EXPECT_TRUE(endsWith(run, row.underShell ? 0 : row.status));
    const std::string& screen = run.screen();
    if (row.whole) {
      EXPECT_EQ(screen, row.shown + row.end);
    } else {
      EXPECT_EQ(screen.substr(0, row.shown.size()), row.shown);
      EXPECT_EQ(screen.substr(screen.size() - std::min(row.end.size(), screen.size())), row.end)
          << screen;
    }
  }
}

// The terminal's output as the kernel shows `text` in `m`: with OPOST, a
// CR as LF with OCRNL, and LF as CR LF with ONLCR.
std::string shownBy(const yearcal::TerminalMode& m, const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (m.opost && m.ocrnl && c == '\r') {
      shown += '\n';
    } else if (m.opost && m.onlcr && c == '\n') {
      shown += "\r\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The display that the in-memory run of a row is framed for: the row's
// terminal, of unknown width, as a new pty is.
yearcal::Output::Display rowDisplay;
bool displayOfTheRow(yearcal::Output::Display& d) {
  d = rowDisplay;
  return true;
}

TEST_F(Terminal, TheReadersRowsAtARealTerminal) {
  // The rows of the reader's table whose outcome rests on the kernel's line
  // discipline or its echo, typed as a person types them: the program
  // shows what the same reads in memory give, after the question and what
  // the terminal echoed, and leaves the shell what the row leaves unread.
  // Without ICANON the terminal is as cfmakeraw leaves it (no signals,
  // no output processing), then as the row's mode says.
  std::vector<PtyRow> rows;
  for (const ReaderRow& r : readerRows()) {
    if (!r.pty) {
      continue;
    }
    SCOPED_TRACE(r.name);
    const AtATerminal& typed = *r.pty;
    const yearcal::TerminalMode& m = r.steps.front().before.value();
    termios modes = m.icanon ? cookedWithout(0) : raw(m.vmin);
    const auto set = [](tcflag_t& flags, tcflag_t flag, bool on) {
      flags = on ? flags | flag : flags & ~flag;
    };
    set(modes.c_lflag, ICANON, m.icanon);
    set(modes.c_lflag, IEXTEN, m.iexten);
    set(modes.c_lflag, EXTPROC, m.extproc);
    set(modes.c_lflag, ECHO, m.echo);
    set(modes.c_lflag, ECHOCTL, m.echoctl);
    set(modes.c_lflag, ECHONL, m.echonl);
    set(modes.c_iflag, ICRNL, m.icrnl);
    set(modes.c_oflag, OPOST, m.opost);
    set(modes.c_oflag, ONLCR, m.onlcr);
    set(modes.c_oflag, OCRNL, m.ocrnl);
    modes.c_cc[VMIN] = m.vmin;
    modes.c_cc[VTIME] = m.vtime;
    modes.c_cc[VEOL] = m.veol;
    modes.c_cc[VEOL2] = m.veol2;

    // The same reads in memory, framed for the same terminal.
    rowDisplay = {.opost = m.opost, .onlcr = m.onlcr, .ocrnl = m.ocrnl};
    ScriptedInput input(r.steps, r.crLf);
    yearcal::InputReader reader(input, r.kind, r.seen);
    const Outcome inMemory = runOn(
        reader, {.colours = yearcal::Output::Colours::blueOnWhite, .display = displayOfTheRow});
    ASSERT_EQ(inMemory.out.substr(0, askedInColour.size()), askedInColour);
    const std::string shown = askedInColour + typed.echo +
                              shownBy(m, inMemory.out.substr(askedInColour.size())) +
                              shownBy(m, inMemory.err);
    const std::string forTheShell = typed.next.empty() ? input.unread() : typed.next;
    const bool underShell = !forTheShell.empty();
    const std::string line = forTheShell.substr(0, forTheShell.find('\n'));
    const std::string end = "<" + std::to_string(inMemory.status) + ":" + line + ">";
    // Under sh, the echo of what was typed for the shell comes between.
    rows.push_back({.name = r.name,
                    .modes = modes,
                    .underShell = underShell,
                    .keys = typed.keys,
                    .eachOnceItWaits = typed.eachOnceItWaits,
                    .shown = shown,
                    .next = typed.next,
                    .end = underShell ? end : "",
                    .status = inMemory.status,
                    .whole = !underShell});
  }
  replay(rows);
}

TEST_F(Terminal, LinesEndWithCRLFWhereTheTerminalDoesNotAddTheCR) {
  // So that the calendar does not climb down the screen as a staircase:
  // in raw mode here, and without ONLCR or OPOST in the reader's rows.
  const Environment noColor{{"TERM", "xterm"}, {"NO_COLOR", "1"}};
  replay({
      // No echo in raw mode.
      {.name = "raw",
       .modes = raw(1),
       .underShell = false,
       .keys = {"2024\n"},
       .shown = askedInColour + unechoedCalendar2024()},
      {.name = "raw, NO_COLOR",
       .modes = raw(1),
       .env = noColor,
       .underShell = false,
       .keys = {"2024\n"},
       .shown = question + calendar2024()},
  });
}

TEST_F(Terminal, InRawModeAReadThatFindsNothingIsWaitedOut) {
  // With VMIN 0 every read returns at once, with nothing until a key is
  // pressed: not the end of the input. A hang-up still ends the run, with
  // SIGHUP ignored too, instead of a loop that never ends.
  {
    TerminalRun run({.modes = raw(0)});
    ASSERT_TRUE(asksTheQuestion(run));
    ASSERT_TRUE(blockedInWait(run.pid())) << run.screen();
    run.type("2024\r");
    EXPECT_TRUE(endsWith(run, 0));
    EXPECT_NE(run.screen().find(unechoedCalendar2024()), std::string::npos) << run.screen();
  }
  // As the session's leader, and under a shell: the hang-up continues the
  // leader, which then asks again, and fails to; only the read sees it
  // otherwise.
  for (const bool leader : {true, false}) {
    SCOPED_TRACE(leader ? "the session's leader" : "under a shell");
    std::vector<std::string> argv{YEARCAL_PROGRAM};
    if (!leader) {
      argv = {"sh", "-c", R"("$0"; exit $?)", YEARCAL_PROGRAM};
    }
    TerminalRun run({.child = {.argv = argv, .env = xterm, .ignored = {SIGHUP}}, .modes = raw(0)});
    ASSERT_TRUE(asksTheQuestion(run));
    pid_t program = -1;
    ASSERT_TRUE(eventually([&] { return (program = liveInSession(run.pid(), "yearcal")) > 0; }));
    ASSERT_TRUE(blockedInWait(program)) << run.screen();
    EXPECT_TRUE(exitedWith(run.hangUp(), 1));
  }
}

TEST_F(Terminal, ANonCanonicalTerminalWithAnyVMINAndVTIMEEndsTheReplyAtItsLineEnd) {
  // A byte at a time, never waited on past CR: the shell reads what comes
  // after. Where VMIN is over 1, a wait sees the terminal readable only
  // once VMIN keys are there, and a read takes what there is.
  std::vector<PtyRow> rows;
  for (const cc_t vmin : std::initializer_list<cc_t>{0, 1, 2, 255}) {
    for (const cc_t vtime : std::initializer_list<cc_t>{0, 1, 255}) {
      for (const bool signals : {false, true}) {
        termios modes = raw(vmin);
        modes.c_cc[VTIME] = vtime;
        if (signals) {
          modes.c_lflag |= ISIG;
        }
        // With VMIN 0 the shell's read takes only what is there already.
        rows.push_back({.name = "VMIN " + std::to_string(vmin) + ", VTIME " +
                                std::to_string(vtime) + (signals ? ", ISIG" : ""),
                        .modes = modes,
                        .keys = {vmin == 0 ? "2024\rnext\n" : "2024\r"},
                        .shown = askedInColour + unechoedCalendar2024(),
                        .next = vmin == 0 ? "" : "next\n",
                        .end = "<0:next>"});
      }
    }
  }
  replay(rows);
}

// The mode of the terminal that `pid` has on standard input, opened by its
// name as another program opens it, once `change` has set it; none where it
// cannot be read or set.
std::optional<termios> terminalModeOf(pid_t pid,
                                      const std::function<void(termios&)>& change = nullptr) {
  std::error_code ignored;
  const auto name =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ignored);
  const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios modes{};
  bool known = fd >= 0 && tcgetattr(fd, &modes) == 0;
  if (known && change) {
    change(modes);
    known = tcsetattr(fd, TCSANOW, &modes) == 0;
  }
  if (fd >= 0) {
    close(fd);
  }
  return known ? std::optional{modes} : std::nullopt;
}

TEST_F(Terminal, AReplyTypedOnceAPagerMadeTheTerminalRawIsReadAKeyAtATime) {
  // yearcal | less: the pager turns the terminal's ICANON off while the
  // program waits, and reads its pipe, not the keys, while the question's
  // line is incomplete; and the same with stty, as a pager does it. Each
  // key is typed once the program waits: read whole, as at a cooked
  // terminal, the first would be the reply.
  struct Pager {
    const char* name = "";
    const char* command = "";  // of bash: "$0" is the program; ends with its status
    const char* quit = "";     // what the pager needs to end
  };
  const bool less = std::system("command -v less >/dev/null 2>&1") == 0;
  for (
      const auto& p :
      {Pager{
           .name = "stty",
    .command = R"("$0" | { stty -icanon -echo min 1 </dev/tty; cat; }; echo "<${PIPESTATUS[0]}>")"},
       Pager{
           .name = "less", .command = R"("$0" | less; echo "<${PIPESTATUS[0]}>")", .quit = "q"}}) {
    SCOPED_TRACE(p.name);
    if (p.quit[0] != '\0' && !less) {
      std::cout << "skipped: the row of less: less not found\n";
      continue;
    }
    Environment env = xterm;
    env["LESS"] = std::nullopt;
    TerminalRun run(
        {.child = {.argv = {"bash", "--norc", "-c", p.command, YEARCAL_PROGRAM}, .env = env}});
    ASSERT_TRUE(run.started());
    const pid_t program = programOf(run);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(eventually([&] {
      const auto modes = terminalModeOf(program);
      return modes && (modes->c_lflag & ICANON) == 0;
    })) << run.screen();
    for (const char* key : {"2", "0", "2", "4", "\r"}) {
      ASSERT_TRUE(blockedInWait(program)) << run.screen();
      run.type(key);
    }
    ASSERT_NE(run.readUntil("         2024\r\n       January"), std::string::npos) << run.screen();
    run.type(p.quit);
    EXPECT_NE(run.readUntil("<0>"), std::string::npos) << run.screen();
    EXPECT_TRUE(endsWith(run, 0));
  }
}

// A python3 that has pyte (python3-pyte), the terminal emulator; none
// where there is none.
std::optional<std::string> pythonWithPyte() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(python) + " -c 'import pyte' >/dev/null 2>&1").c_str()) == 0) {
      return python;
    }
  }
  return std::nullopt;
}

// The rows of an 80-column terminal that was sent `bytes`, as pyte shows
// them: each row's text without its trailing blanks, and which of its
// cells have a white background ('W', else '.'); tall enough for a
// calendar.
struct Rendered {
  std::vector<std::string> text;
  std::vector<std::string> white;
};
Rendered rendered(const std::string& python, const std::string& bytes) {
  const char* script = R"(import sys, pyte
screen = pyte.Screen(80, 200)
pyte.ByteStream(screen).feed(sys.stdin.buffer.read())
for y, row in enumerate(screen.display):
    cells = screen.buffer[y]
    print(row.rstrip())
    print("".join("W" if cells[x].bg in ("white", "brightwhite") else "." for x in range(80)))
)";
  const std::vector<std::string> lines = linesOf(
      launch({.child = {.argv = {python, "-c", script}}, .input = bytes, .stdinFrom = Stdin::pipe})
          .out);
  Rendered r;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    r.text.push_back(lines[i]);
    r.white.push_back(lines[i + 1]);
  }
  return r;
}

TEST_F(Terminal, WhereverTheEchoLeftTheCursorTheQuestionAndTheReplyStayAndTheFieldIsWhole) {
  // stty raw -echoctl, or -icanon -icrnl -echoctl: the Enter that ends the
  // reply is echoed as CR, back to the start of the question's row; and
  // stty inlcr -echoctl, 2024, Ctrl-J (a CR, echoed as one) and Ctrl-D:
  // a line cut with a CR in it. The calendar begins on a fresh row below,
  // as after an echoed LF. stty -onlcr, or -opost: the LF is echoed
  // without its CR, a row down where the reply ended; that row is painted
  // from its first column. The calendar's rows are white across the field.
  const auto python = pythonWithPyte();
  if (!python) {
    GTEST_SKIP() << "skipped: no python3 with pyte (Debian: apt-get install python3-pyte)";
  }
  termios raw = this->raw(1);
  raw.c_lflag |= ECHO;
  raw.c_lflag &= ~tcflag_t{ECHOCTL};
  termios keys = cookedWithout(0);
  keys.c_lflag &= ~tcflag_t{ICANON | ECHOCTL};
  keys.c_iflag &= ~tcflag_t{ICRNL};
  termios inlcr = cookedWithout(0);
  inlcr.c_lflag &= ~tcflag_t{ECHOCTL};
  inlcr.c_iflag |= INLCR;
  std::vector<std::string> expected = linesOf(golden("year2024.txt"));
  for (std::string& line : expected) {
    line.erase(line.find_last_not_of(' ') + 1);  // npos + 1: a line of blanks is empty
  }
  expected[0] = question + "2024";
  expected.insert(expected.begin() + 1, "");  // the row of the reply's line end
  const std::string field(21, 'W');
  struct Echo {
    const char* name;
    termios modes;
    const char* typed;
  };
  for (const auto& e : {Echo{.name = "raw -echoctl", .modes = raw, .typed = "2024\r"},
                        Echo{.name = "-icanon -icrnl -echoctl", .modes = keys, .typed = "2024\r"},
                        Echo{.name = "inlcr -echoctl", .modes = inlcr, .typed = "2024\n\x04"},
                        Echo{.name = "-onlcr", .modes = cookedWithout(ONLCR), .typed = "2024\n"},
                        Echo{.name = "-opost", .modes = cookedWithout(OPOST), .typed = "2024\n"}}) {
    SCOPED_TRACE(e.name);
    TerminalRun run({.modes = e.modes});
    ASSERT_TRUE(asksTheQuestion(run));
    ASSERT_TRUE(blockedInWait(run.pid()));
    run.type(e.typed);
    EXPECT_TRUE(endsWith(run, 0));
    const Rendered shown = rendered(*python, run.screen());
    ASSERT_GE(shown.text.size(), expected.size()) << run.screen();
    const auto rows = static_cast<long>(expected.size());
    EXPECT_EQ(std::vector<std::string>(shown.text.begin(), shown.text.begin() + rows), expected);
    for (std::size_t row = 1; row < expected.size(); ++row) {
      EXPECT_EQ(shown.white[row].substr(0, field.size()), field) << "row " << row;
    }
  }
}

TEST_F(Terminal, TheOutputFlagsAreReadWhenTheCalendarBegins) {
  // stty -onlcr, set by another program while the question waits: the
  // calendar's lines end with CR LF all the same, and the echoed LF's row
  // is painted from its start.
  TerminalRun run({});
  ASSERT_TRUE(asksTheQuestion(run));
  ASSERT_TRUE(blockedInWait(run.pid()));
  const auto set =
      terminalModeOf(run.pid(), [](termios& modes) { modes.c_oflag &= ~tcflag_t{ONLCR}; });
  ASSERT_TRUE(set) << std::strerror(errno);
  run.type("2024\n");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_EQ(run.screen(), askedInColour + "2024\n\r" + colouredCalendar2024());
}

TEST_F(Terminal, AtANarrowTerminalTheQuestionsRowIsPaddedFromWhereTheEchoLeftIt) {
  // 15 columns: the question's 38 characters end 8 into its third row.
  // Raw with echo, 2024 and Enter are echoed as 2024^M: 14 into that row,
  // which the line end fills with one space. A line that Ctrl-D ended may
  // be keys typed ahead, never echoed: the calendar starts on a fresh row,
  // with no stray row either way.
  termios rawEcho = raw(1);
  rawEcho.c_lflag |= ECHO | ECHOCTL;
  const std::string calendar = colouredCalendar2024(15);
  const std::string afterFirstLine = calendar.substr(calendar.find("\r\n") + 2);
  struct Narrow {
    const char* name;
    termios modes;
    const char* typed;
    std::string shown;
  };
  const std::vector<Narrow> rows{
      {.name = "Ctrl-D twice",
       .modes = cookedWithout(0),
       .typed = "2024\x04\x04",
       .shown = "2024\r\n" + calendar},
      {.name = "raw, ^M",
       .modes = rawEcho,
       .typed = "2024\r",
       .shown = "2024^M" + blueOnWhite + paintRow + " " + ownColours + "\r\n" + afterFirstLine},
  };
  for (const auto& n : rows) {
    SCOPED_TRACE(n.name);
    TerminalRun run({.modes = n.modes, .columns = 15});
    ASSERT_TRUE(asksTheQuestion(run));
    ASSERT_TRUE(blockedInWait(run.pid()));
    run.type(n.typed);
    EXPECT_TRUE(endsWith(run, 0));
    EXPECT_EQ(run.screen(), askedInColour + n.shown);
  }
}

TEST_F(Terminal, AStandardInputNotOpenForReadingIsAReadError) {
  // 0>/dev/tty: the terminal opened for writing. Read as it is, it gives
  // EBADF, as a closed standard input does; its name is not opened again
  // for reading.
  TerminalRun run(
      {.child = {.argv = {"sh", "-c", R"(exec "$0" 0>/dev/tty)", YEARCAL_PROGRAM}, .env = xterm}});
  ASSERT_TRUE(asksTheQuestion(run));
  EXPECT_TRUE(endsWith(run, 1));
  EXPECT_EQ(run.screen(), askedInColour + "\r\nyearcal: read error: Bad file descriptor\r\n");
}

TEST_F(Terminal, APtysMasterIsReadAsAStream) {
  // Its name, /dev/ptmx, would open a new pty, whose input never comes. Read
  // as a pipe is, a byte at a time: what the pty's program wrote after the
  // number stays for the next reader.
  const Exit e = launch({.input = "2024\nnext\n", .stdinFrom = Stdin::ptyMaster});
  EXPECT_FALSE(e.timedOut);
  EXPECT_TRUE(e.exited && e.code == 0) << (e.exited ? "exit status " : "signal ") << e.code;
  EXPECT_EQ(e.out, golden("year2024.txt"));
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(e.inputLeft, "\nnext\r\n");  // the pty shows the lines with CR LF
}

}  // namespace
