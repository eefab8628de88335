// The program at a terminal in its other modes: raw, non-canonical with
// any VMIN and VTIME, changed while the program waits (as a pager changes
// it), without the output's CR; the echo of the reply's line end; and
// standard inputs that are terminals in name only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launch.hpp"
#include "pseudo_terminal.hpp"
#include "pty.hpp"
#include "screen.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;

using Terminal = PseudoTerminal;

TEST_F(Terminal, InRawModeTheReplyEndsAtCROrLFAndCtrlCOrCtrlDEndsTheRun) {
  // As cfmakeraw leaves a terminal: no line editing, no echo, keys that
  // send no signal, LF not turned into CR LF. The rest of the reply's line
  // is dropped; what comes after it is left for the next reader, here the
  // shell's read.
  struct Case {
    std::string typed;
    bool calendar;    // else: not a year
    std::string end;  // the program's status and the line the shell read after it
  };
  const std::vector<Case> cases{
      {"2024 and more\rnext\n", true, "<0:next>"},
      {"\r\n  2024\nnext\n", true, "<0:next>"},
      {"20\x03"
       "24\rnext\n",
       false, "<1:24\rnext>"},
      {"2024 x\x04\rnext\n", false, "<1:\rnext>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TerminalRun run(
        {.child = {.argv = {"sh", "-c", shellReadsAfter, YEARCAL_PROGRAM}, .env = xterm},
         .modes = raw(1)});
    ASSERT_TRUE(asksTheQuestion(run));
    run.type(c.typed);
    EXPECT_TRUE(endsWith(run, 0));
    std::string expected = askedInColour;
    expected += c.calendar ? unechoedCalendar2024()
                           : "\r\nyearcal: not a year: the reply must be a whole number\n";
    expected += c.end;
    EXPECT_EQ(run.screen(), expected);
  }
}

TEST_F(Terminal, LinesEndWithCRLFWhereTheTerminalDoesNotAddTheCR) {
  // So that the calendar does not climb down the screen as a staircase.
  // Echoed without its CR, the reply's LF left the cursor a row down, where
  // the reply ended: the line end goes back to that row's start first, and
  // paints it whole.
  struct Case {
    termios modes;
    std::optional<std::string> noColor;
    std::string shown;  // after the question
  };
  const std::vector<Case> cases{
      {raw(1), std::nullopt, unechoedCalendar2024()},  // no echo in raw mode
      {raw(1), "1", calendar2024()},
      {cookedWithout(ONLCR), std::nullopt, "2024\n\r" + colouredCalendar2024()},
      {cookedWithout(OPOST), std::nullopt, "2024\n\r" + colouredCalendar2024()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noColor.value_or("") + c.shown.substr(0, 5));
    TerminalRun run(
        {.child = {.env = {{"TERM", "xterm"}, {"NO_COLOR", c.noColor}}}, .modes = c.modes});
    ASSERT_TRUE(asksTheQuestion(run));
    run.type("2024\n");
    EXPECT_TRUE(endsWith(run, 0));
    EXPECT_EQ(run.screen(), (c.noColor ? question : askedInColour) + c.shown);
  }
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
  for (const cc_t vmin : std::initializer_list<cc_t>{0, 1, 2, 255}) {
    for (const cc_t vtime : std::initializer_list<cc_t>{0, 1, 255}) {
      for (const bool signals : {false, true}) {
        SCOPED_TRACE(testing::Message() << "VMIN " << int{vmin} << ", VTIME " << int{vtime}
                                        << (signals ? ", ISIG" : ""));
        termios modes = raw(vmin);
        modes.c_cc[VTIME] = vtime;
        if (signals) {
          modes.c_lflag |= ISIG;
        }
        TerminalRun run(
            {.child = {.argv = {"sh", "-c", shellReadsAfter, YEARCAL_PROGRAM}, .env = xterm},
             .modes = modes});
        ASSERT_TRUE(asksTheQuestion(run));
        // With VMIN 0 the shell's read takes only what is there already.
        run.type(vmin == 0 ? "2024\rnext\n" : "2024\r");
        ASSERT_NE(run.readUntil(unechoedCalendar2024()), std::string::npos) << run.screen();
        if (vmin != 0) {
          run.type("next\n");
        }
        EXPECT_TRUE(endsWith(run, 0));
        EXPECT_EQ(run.screen(), askedInColour + unechoedCalendar2024() + "<0:next>");
      }
    }
  }
}

TEST_F(Terminal, EachReadGoesByTheModeTheTerminalHasAtIt) {
  // With EXTPROC the terminal hands on keys as they are typed, though its
  // ICANON is on: each is read alone, and the reply ends at its CR. A VEOL
  // ends a line as LF does: Enter alone before the year is no reply there,
  // nor a line that a space of VEOL ended.
  termios extproc = cookedWithout(0);
  extproc.c_lflag |= EXTPROC;
  termios eolSpace = cookedWithout(0);
  eolSpace.c_cc[VEOL] = ' ';
  termios eolCr = cookedWithout(0);
  eolCr.c_iflag &= ~tcflag_t{ICRNL};
  eolCr.c_cc[VEOL] = '\r';
  struct Case {
    const char* name;
    termios modes;
    std::vector<std::string> keys;  // each typed once the program waits
    std::string shown;              // the question, the echo and the calendar
  };
  const std::vector<Case> cases{
      {"EXTPROC", extproc, {"2", "0", "2", "4", "\r"}, askedInColour + unechoedCalendar2024()},
      {"VEOL a space", eolSpace, {" 2024\r"}, askedInColour + " 2024\r\n" + colouredCalendar2024()},
      {"VEOL a CR, no ICRNL",
       eolCr,
       {"\r2024\r"},
       askedInColour + "^M2024^M" + unechoedCalendar2024()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalRun run(
        {.child = {.argv = {"sh", "-c", shellReadsAfter, YEARCAL_PROGRAM}, .env = xterm},
         .modes = c.modes});
    ASSERT_TRUE(asksTheQuestion(run));
    const pid_t program = programOf(run);
    for (const std::string& key : c.keys) {
      ASSERT_TRUE(blockedInWait(program)) << run.screen();
      run.type(key);
    }
    ASSERT_NE(run.readUntil(c.shown), std::string::npos) << run.screen();
    run.type("next\n");  // for the shell's read
    EXPECT_TRUE(endsWith(run, 0));
    EXPECT_EQ(run.screen().substr(0, c.shown.size()), c.shown);
    const std::string end = "<0:next>";
    EXPECT_EQ(run.screen().substr(run.screen().size() - end.size()), end) << run.screen();
  }
}

// The mode of the terminal that `pid` has on standard input, or none.
std::optional<termios> terminalModeOf(pid_t pid) {
  std::error_code ignored;
  const auto name =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ignored);
  const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios modes{};
  const bool known = fd >= 0 && tcgetattr(fd, &modes) == 0;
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
    const char* name;
    const char* command;  // of bash: "$0" is the program; ends with its status
    const char* quit;     // what the pager needs to end
  };
  const bool less = std::system("command -v less >/dev/null 2>&1") == 0;
  for (const auto& p :
       {Pager{"stty",
              R"("$0" | { stty -icanon -echo min 1 </dev/tty; cat; }; echo "<${PIPESTATUS[0]}>")",
              ""},
        Pager{"less", R"("$0" | less; echo "<${PIPESTATUS[0]}>")", "q"}}) {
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
// them, without their trailing blanks; tall enough for a calendar.
std::vector<std::string> rendered(const std::string& python, const std::string& bytes) {
  const char* script = R"(import sys, pyte
screen = pyte.Screen(80, 200)
pyte.ByteStream(screen).feed(sys.stdin.buffer.read())
print("\n".join(row.rstrip() for row in screen.display))
)";
  return linesOf(
      launch({.child = {.argv = {python, "-c", script}}, .input = bytes, .stdinFrom = Stdin::pipe})
          .out);
}

TEST_F(Terminal, AnEchoedCROverTheQuestionLeavesItAndTheReplyOnTheScreen) {
  // stty raw -echoctl, or -icanon -icrnl -echoctl: the Enter that ends the
  // reply is echoed as CR, back to the start of the question's row; the
  // calendar begins on a fresh row below, as after an echoed LF.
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
  std::vector<std::string> expected;
  for (const std::string& line : linesOf(golden("year2024.txt"))) {
    expected.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  expected[0] = question + "2024";
  expected.insert(expected.begin() + 1, "");  // the row of the reply's line end
  for (const auto& [name, modes] :
       {std::pair{"raw -echoctl", raw}, std::pair{"-icanon -icrnl -echoctl", keys}}) {
    SCOPED_TRACE(name);
    TerminalRun run({.modes = modes});
    ASSERT_TRUE(asksTheQuestion(run));
    ASSERT_TRUE(blockedInWait(run.pid()));
    run.type("2024\r");
    EXPECT_TRUE(endsWith(run, 0));
    const auto rows = rendered(*python, run.screen());
    ASSERT_GE(rows.size(), expected.size()) << run.screen();
    EXPECT_EQ(
        std::vector<std::string>(rows.begin(), rows.begin() + static_cast<long>(expected.size())),
        expected);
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
