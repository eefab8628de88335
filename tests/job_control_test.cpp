// The program started as a person starts it, under an interactive bash
// with job control: what a stop with Ctrl-Z or from the terminal does,
// wherever it lands while the program asks, and how the prompt is left.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launch.hpp"
#include "procstate.hpp"
#include "pseudo_terminal.hpp"
#include "pty.hpp"
#include "screen.hpp"
#include "strace.hpp"
#include "support.hpp"

namespace {

using namespace yearcal::test;

// Starts the program at the shell's prompt; where its question is on the
// screen, or npos.
std::size_t started(Shell& shell) { return shell.waitFor(question, shell.enter("\"$YEARCAL\"")); }

using JobControl = PseudoTerminal;

// The shell's prompt after `from`, in the terminal's own colours: no
// colours were sent since `from`, or the last thing sent gave them back.
::testing::AssertionResult promptInOwnColours(Shell& shell, std::size_t from) {
  const std::size_t next = shell.waitFor(Shell::prompt, from);
  if (next == std::string::npos) {
    return ::testing::AssertionFailure() << "no prompt: " << shell.screen();
  }
  const std::size_t escape = shell.screen().rfind('\x1b', next);
  const std::string last = lastEscapeBefore(shell.screen(), next);
  if (escape != std::string::npos && escape >= from && last != ownColours) {
    return ::testing::AssertionFailure() << "last escape before the prompt: " << last;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(JobControl, KeysAndSignalsThatEndTheRunLeaveThePromptInTheShellsColours) {
  struct Ending {
    const char* key = "";     // typed at the question, or
    int sig = 0;              // sent to the program
    const char* status = "";  // as $? gives it
  };
  for (const auto& e :
       {Ending{.key = "\x03", .status = "130"}, Ending{.key = "\x1c", .status = "131"},
        Ending{.sig = SIGHUP, .status = "129"}, Ending{.sig = SIGTERM, .status = "143"}}) {
    SCOPED_TRACE(e.status);
    Shell shell;
    ASSERT_TRUE(shell.ready());
    const std::size_t asked = started(shell);
    ASSERT_NE(asked, std::string::npos) << shell.screen();
    if (e.sig != 0) {
      const pid_t program = shell.program();
      ASSERT_GT(program, 0);
      kill(program, e.sig);
    } else {
      shell.type(e.key);
    }
    EXPECT_TRUE(promptInOwnColours(shell, asked));
    EXPECT_EQ(shell.lastStatus(), e.status);
  }
}

// After fg: true once the program runs as the terminal's foreground process
// group. Until then, a Ctrl-Z would go to the shell, which ignores it.
bool inForeground(const Shell& shell) {
  return eventually([&shell] {
    const pid_t program = shell.program();
    // [0] the state, [2] the process group, [5] the terminal's foreground group.
    const auto fields = program > 0 ? procStat(program) : std::vector<std::string>{};
    return fields.size() > 5 && fields[0] != "T" && fields[0] != "t" && fields[2] == fields[5];
  });
}

// After a stop: true once the shell has the terminal back, and what is
// typed goes to it. A program that strace holds is 't' whether it has
// stopped or not; the terminal's foreground group says.
bool outOfForeground(pid_t program) {
  return eventually([program] {
    const auto fields = procStat(program);
    return fields.size() > 5 && fields[2] != fields[5];
  });
}

// Brings the stopped program back with fg, and finishes the run: status 0,
// the whole calendar in colour, and the prompt in the shell's colours.
void resumeAndFinish(Shell& shell) {
  const std::size_t resumed = shell.waitFor("\r\n", shell.enter("fg"));
  ASSERT_NE(resumed, std::string::npos) << shell.screen();
  ASSERT_TRUE(inForeground(shell)) << shell.screen();
  shell.type("2024\r");
  const std::size_t calendar = shell.waitFor(colouredCalendar2024(), resumed);
  ASSERT_NE(calendar, std::string::npos) << shell.screen();
  EXPECT_TRUE(promptInOwnColours(shell, calendar));
  EXPECT_EQ(shell.lastStatus(), "0");
}

// Ctrl-Z at the question; returns false when the shell did not report the stop.
bool stopWithCtrlZ(Shell& shell, std::size_t from) {
  shell.type("\x1a");
  const std::size_t notice = shell.waitFor("Stopped", from);
  EXPECT_TRUE(promptInOwnColours(shell, notice));
  return notice != std::string::npos && shell.lastStatus() == "148";  // 128 + SIGTSTP
}

TEST_F(JobControl, CtrlZAndFgTwiceInARow) {
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t asked = started(shell);
  ASSERT_NE(asked, std::string::npos);
  ASSERT_TRUE(stopWithCtrlZ(shell, asked)) << shell.screen();
  const std::size_t again = shell.waitFor("\r\n", shell.enter("fg"));
  ASSERT_TRUE(inForeground(shell)) << shell.screen();
  // Asked again: continued, so that the next stop is not dropped by a
  // continue still to come (bash hands over the terminal first).
  ASSERT_NE(shell.waitFor(question, again), std::string::npos) << shell.screen();
  ASSERT_TRUE(stopWithCtrlZ(shell, again)) << shell.screen();
  resumeAndFinish(shell);
}

// Where a stop lands while the program asks, and how the person goes on.
struct Stop {
  const char* name;
  std::string command = "\"$YEARCAL\"";  // typed at the prompt: runs "$YEARCAL"
  // strace's delay of one of the program's calls, or none: "CALL:delay_...".
  // The question's write is delayed from the start, under strace; any
  // other call once the program waits, by strace attached to it. Ctrl-Z is
  // typed once strace holds the program there, so the delay need only be
  // longer than the moment that takes.
  std::string delay;
  std::string typed;  // typed at the question before the stop
  bool ctrlZ = true;  // stopped with Ctrl-Z; else in the background, by the terminal
  bool bg = false;    // continued in the background, with bg, before fg
  int questions = 2;  // how often the question is on the screen in the end
  // Delayed from the start, as the question's write always is, not once
  // the program waits: the program's first such call on the terminal.
  bool fromTheStart = false;
};

void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.name; }

const std::vector<Stop> stops{
    {.name = "AfterAPartOfTheYear", .typed = "20"},
    // The terminal drops the typed line, which the read was about to take.
    {.name = "EnteringTheReadAfterTheWait",
     .delay = "read:delay_enter=400000:when=1",
     .typed = "2024\r"},
    {.name = "LeavingTheFirstWait",
     .delay = "pselect6:delay_exit=400000:when=1",
     .typed = "2024\r"},
    // The question comes once, after fg.
    {.name = "BeforeTheQuestionIsOut", .delay = "write:delay_enter=400000:when=1", .questions = 1},
    // Its write has returned: the question is out, and asked again after fg.
    {.name = "AfterTheQuestionIsOut", .delay = "write:delay_exit=400000:when=1"},
    // The continue comes after the read that found nothing and before the
    // wait: the wake-up's byte is in the pipe when the wait begins.
    {.name = "AfterAReadThatFoundNothing",
     .delay = "read:delay_exit=400000:when=1",
     .fromTheStart = true},
    // After bg nothing is written: the program reads, and the terminal stops it again.
    {.name = "ContinuedWithBgThenFg", .typed = "20", .bg = true},
    // The terminal stops it at the question's write, before it is out.
    {.name = "InTheBackgroundWithTostop",
     .command = "stty tostop; \"$YEARCAL\" &",
     .ctrlZ = false,
     .questions = 1},
    // The question written in the background, the program stopped at its read.
    {.name = "InTheBackground", .command = "\"$YEARCAL\" &", .ctrlZ = false},
    // Nothing is asked again where it would not be seen.
    {.name = "OutputToAFile", .command = "\"$YEARCAL\" > out.txt", .typed = "20", .questions = 0},
    // Started with SIGCONT blocked, which exec passes on: caught all the same.
    {.name = "WithSIGCONTBlockedAtTheStart",
     .command = "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGCONT)); exec @ARGV' "
                "\"$YEARCAL\"",
     .typed = "19"},
};

class Stops : public PseudoTerminal, public ::testing::WithParamInterface<Stop> {};

// Where the process is, for a report: its state and the number of the
// call it is in, as /proc gives them.
std::string whereItIs(pid_t pid) {
  const auto fields = procStat(pid);
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string call = "unknown";
  syscall >> call;
  return "state " + (fields.empty() ? std::string("gone") : fields[0]) + ", call " + call;
}

// One row's run, in a person's steps: the program held where the stop is
// to land, stopped there, resumed with bg and fg, and its end checked.
// A step that fails ends only itself: the test runs the next only while
// none has failed.
class StopRun {
 public:
  explicit StopRun(const Stop& stop)
      : stop_(stop),
        fromTheStart_(stop.fromTheStart || stop.delay.rfind("write", 0) == 0),
        folder_(std::string("stop-") + stop.name),
        shell_(folder_.path().string()) {}

  // Started, and, for Ctrl-Z, held where it lands: strace's hold, or
  // the typed keys' echo where nothing is delayed. `missed()` once the
  // hold came and went before the test saw it, as on a loaded machine,
  // where the run proves nothing either way.
  void hold() {
    ASSERT_TRUE(shell_.ready());
    start_ = shell_.enter(command());
    ASSERT_NE(start_, std::string::npos) << shell_.screen();
    ASSERT_TRUE(eventually([&] { return (program_ = shell_.program()) > 0; })) << shell_.screen();
    if (!stop_.ctrlZ) {
      return;
    }
    if (fromTheStart_) {
      // The call, held by strace; once the program waits, the hold is over.
      bool held = false;
      eventually([&] { return (held = heldIn(program_, stop_.delay)) || asleepInWait(program_); });
      if (!held) {
        unseen();
      }
      return;
    }
    if (stop_.questions > 0) {
      ASSERT_NE(shell_.waitFor(question, start_), std::string::npos) << shell_.screen();
    }
    ASSERT_TRUE(blockedInWait(program_));
    if (!stop_.delay.empty()) {
      tracer_.emplace(program_, stop_.delay);
      if (!tracer_->attached() && tracer_->gone()) {
        GTEST_SKIP() << "skipped: strace may not attach to the program (ptrace_scope?)";
      }
      ASSERT_TRUE(tracer_->attached());
    }
    const std::size_t typed = shell_.screen().size();
    shell_.type(stop_.typed);
    // Its echo, which Ctrl-Z would drop from the output still queued.
    ASSERT_NE(shell_.waitFor(stop_.typed.substr(0, 2), typed), std::string::npos);
    // The call, held by strace; the typed year ends the run past it.
    bool held = stop_.delay.empty();
    if (!held) {
      eventually([&] {
        const auto fields = procStat(program_);
        return (held = heldIn(program_, stop_.delay)) || fields.empty() || fields[0] == "Z";
      });
    }
    if (!held) {
      unseen();
    }
  }
  [[nodiscard]] bool missed() const { return missed_; }

  // Ctrl-Z, or the terminal's own stop: stopped, the shell has the
  // terminal back and has said so.
  void stop() {
    if (stop_.ctrlZ) {
      shell_.type("\x1a");
    }
    ASSERT_TRUE(inState(program_, 'T')) << shell_.screen();
    ASSERT_TRUE(outOfForeground(program_)) << shell_.screen();
    // A loaded shell may see the stop before it draws its prompt, and report
    // it there; a command makes it report it otherwise, and is done, its
    // prompt drawn, before the next is typed.
    ASSERT_NE(shell_.sync(), std::string::npos) << shell_.screen();
    ASSERT_NE(shell_.waitFor("Stopped", start_), std::string::npos) << shell_.screen();
  }

  // bg where the row asks for it, then fg: the program back in the
  // foreground, waiting, and asked again right under the job line.
  void resume() {
    if (stop_.bg) {
      // bg's job line, then the stop at the program's read. bash prints the
      // line before it sends the continue, so the stopped state alone could
      // be the first stop's: the program has run once it has slept again.
      const auto switches = statusField(program_, "voluntary_ctxt_switches");
      const std::size_t continued = shell_.waitFor("&\r\n", shell_.enter("bg"));
      ASSERT_NE(continued, std::string::npos) << shell_.screen();
      ASSERT_TRUE(eventually([&] {
        const auto stat = procStat(program_);
        return !stat.empty() && stat[0] == "T" &&
               statusField(program_, "voluntary_ctxt_switches") != switches;
      })) << shell_.screen();
      ASSERT_NE(shell_.sync(), std::string::npos) << shell_.screen();
      ASSERT_NE(shell_.waitFor("Stopped", continued), std::string::npos) << shell_.screen();
      EXPECT_EQ(shell_.screen().find(question, continued), std::string::npos) << shell_.screen();
    }
    jobLine_ = shell_.waitFor("\r\n", shell_.enter("fg"));
    ASSERT_NE(jobLine_, std::string::npos) << shell_.screen();
    ASSERT_TRUE(inForeground(shell_)) << shell_.screen();
    ASSERT_TRUE(blockedInWait(program_)) << shell_.screen();
    if (stop_.questions > 0) {
      // Right under the shell's job line: no empty row.
      const std::size_t asked = shell_.waitFor(question, jobLine_);
      ASSERT_NE(asked, std::string::npos) << shell_.screen();
      EXPECT_GT(shell_.screen().find('\n', jobLine_ + 2), asked) << shell_.screen();
    }
  }

  // The year typed after fg is the one read: its calendar, status 0, the
  // question as often as the row says, and a file's calendar whole.
  void check() {
    shell_.type("1900\r");
    if (stop_.questions > 0) {
      EXPECT_NE(shell_.waitFor(colouredCalendar("year1900.txt", 0), jobLine_), std::string::npos)
          << shell_.screen();
    }
    EXPECT_EQ(shell_.lastStatus(), "0");
    EXPECT_EQ(occurrences(shell_.screen(), question, start_), stop_.questions) << shell_.screen();
    if (stop_.questions == 0) {
      EXPECT_EQ(fileText(folder_.path() / "out.txt"), golden("year1900.txt"));
    }
  }

 private:
  // The row's command, with strace's delay where it has one.
  [[nodiscard]] std::string command() const {
    std::string command = stop_.command;
    if (!stop_.delay.empty()) {
      std::string run = "\"$YEARCAL\"";
      if (fromTheStart_) {
        // The tracer in a process group of its own, out of the job; counting
        // only calls on the terminal, not a loader's reads.
        run = "strace -DD -qq -o /dev/null -P \"$(tty)\" -e trace=" +
              stop_.delay.substr(0, stop_.delay.find(':')) + " -e inject=" + stop_.delay + " " +
              run;
      }
      command.replace(command.find("\"$YEARCAL\""), 10,
                      "ASAN_OPTIONS='" + withoutLeakCheck() + "' " + run);
    }
    return command;
  }

  void unseen() {
    std::cout << "strace's hold of " << stop_.delay << " unseen: " << whereItIs(program_) << "\n";
    missed_ = true;
  }

  const Stop& stop_;
  const bool fromTheStart_;
  const Folder folder_;
  Shell shell_;
  std::optional<Tracer> tracer_;  // goes first, before the shell's session is killed
  std::size_t start_ = std::string::npos;
  std::size_t jobLine_ = std::string::npos;
  pid_t program_ = -1;
  bool missed_ = false;
};

// After fg the question is asked once more where it is seen, and the year
// typed then is the one read.
TEST_P(Stops, AsksOnceMoreAndReadsTheYearTypedAfterFg) {
  Stop stop = GetParam();
  if (!stop.delay.empty()) {
    if (const auto missing = straceMissing()) {
      GTEST_SKIP() << "skipped: " << *missing;
    }
  }
  // A hold missed is tried again with a delay four times as long.
  for (int tries = 1;; ++tries) {
    StopRun run(stop);
    run.hold();
    if (HasFailure() || IsSkipped()) {
      return;
    }
    if (run.missed()) {
      ASSERT_LT(tries, 3) << "strace's hold of " << stop.delay << " came and went unseen";
      stop.delay = lengthened(stop.delay, 4);
      continue;
    }
    run.stop();
    if (!HasFatalFailure()) {
      run.resume();
    }
    if (!HasFatalFailure()) {
      run.check();
    }
    return;
  }
}

std::string stopName(const ::testing::TestParamInfo<Stop>& stop) { return stop.param.name; }

INSTANTIATE_TEST_SUITE_P(JobControl, Stops, ::testing::ValuesIn(stops), stopName);

TEST_F(JobControl, KeysTypedAheadJoinTheNumberAsWithCin) {
  // Typed in one burst with the Enter of the command, or of fg: bash's
  // readline has read its line, and holds the terminal raw and unechoed
  // until bash hands it over; the terminal then hands the keys on as a
  // line with no line end. They join the number unseen, and the rest typed
  // after the question makes 2024: nothing reaches the shell.
  for (const bool afterFg : {false, true}) {
    SCOPED_TRACE(afterFg ? "after fg" : "at the start");
    Shell shell(".", true);
    ASSERT_TRUE(shell.ready());
    std::string burst = "\"$YEARCAL\"\r20";
    std::string asked = askedInColour;
    if (afterFg) {
      shell.type("\"$YEARCAL\"\r");
      ASSERT_TRUE(eventually([&] { return shell.program() > 0; })) << shell.screen();
      ASSERT_TRUE(blockedInWait(shell.program())) << shell.screen();
      const std::size_t from = shell.screen().size();
      shell.type("\x1a");
      ASSERT_NE(shell.waitFor("Stopped", from), std::string::npos) << shell.screen();
      burst = "fg\r20";
      asked = askedAgainInColour;
    }
    // Readline reads keys, raw, at its prompt.
    ASSERT_TRUE(blockedInWait(shell.pid())) << shell.screen();
    const std::size_t from = shell.screen().size();
    shell.type(burst);
    const std::size_t question = shell.waitFor(asked, from);
    ASSERT_NE(question, std::string::npos) << shell.screen();
    ASSERT_TRUE(eventually([&] { return shell.program() > 0; }));
    ASSERT_TRUE(blockedInWait(shell.program())) << shell.screen();
    shell.type("24\r");
    const std::string shown = asked + "24\r\n" + colouredCalendar2024();
    ASSERT_NE(shell.waitFor(shown, question), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.screen().substr(question, shown.size()), shown);
    shell.type("echo \"status=$?\"\r");
    EXPECT_NE(shell.waitFor("status=0\r\n", question), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.screen().find("command not found"), std::string::npos) << shell.screen();
  }
}

TEST_F(JobControl, AReplyFromAPipeStillColoursTheTerminal) {
  // echo 2024 | yearcal: only standard output decides.
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t after = shell.enter("echo 2024 | \"$YEARCAL\"");
  const std::string expected = askedInColour + unechoedCalendar2024();
  const std::size_t at = shell.waitFor(expected, after);
  ASSERT_EQ(at, after) << shell.screen();
  EXPECT_TRUE(promptInOwnColours(shell, at));
  EXPECT_EQ(shell.lastStatus(), "0");
}

TEST_F(JobControl, ACalendarRedirectedToAFileHoldsNoEscapes) {
  // yearcal > cal.txt: the question goes to the file too, so the person
  // types the year without seeing it.
  const Folder folder("redirect");
  const std::filesystem::path file = folder.path() / "cal.txt";
  {
    Shell shell(folder.path().string());
    ASSERT_TRUE(shell.ready());
    const std::size_t after = shell.enter("\"$YEARCAL\" > cal.txt");
    const auto written = [&file] {
      std::error_code missing;
      const auto size = std::filesystem::file_size(file, missing);
      return missing ? 0 : size;
    };
    // The question is in the file: the run waits for the reply.
    static_cast<void>(eventually([&] { return written() >= question.size(); }));
    shell.type("2024\r");
    EXPECT_NE(shell.waitFor(Shell::prompt, after), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.lastStatus(), "0");
  }
  EXPECT_EQ(fileText(file), golden("year2024.txt"));
}

TEST_F(JobControl, NothingTypedOnTheReplysLineReachesTheShell) {
  // Far past any buffer a reader might use, then a command for the shell.
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t asked = started(shell);
  ASSERT_NE(asked, std::string::npos);
  const std::string reply = "2024" + std::string(300, ' ') + "echo LEFT$((1 + 1))OVER";
  const std::size_t after = shell.enter(reply);
  const std::size_t done = shell.waitFor(Shell::prompt, after);
  ASSERT_NE(done, std::string::npos) << shell.screen();
  EXPECT_EQ(shell.screen().find(colouredCalendar2024(), after), after) << shell.screen();
  EXPECT_EQ(shell.lastStatus(), "0");
  shell.enter("echo \"finished\"");
  shell.waitFor(Shell::prompt, shell.waitFor("finished\r\n", 0));
  EXPECT_EQ(shell.screen().find("LEFT2OVER"), std::string::npos) << shell.screen();
}

TEST_F(JobControl, CtrlZAndFgAskAgainWhereStandardInputIsReadItself) {
  // Where no descriptor of its own can be waited on, the program reads
  // standard input, blocking: with more than FD_SETSIZE descriptors open,
  // the terminal's own would not fit in select's set; another user's
  // terminal cannot be opened by its name. A stop interrupts that read,
  // which a continue does not let start again: the question is asked
  // once more after fg, before anything is typed.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const AsNobody nobody("own-input");
  struct Case {
    const char* name;
    std::string command;
  };
  const std::vector<Case> cases{
      // Opened by python, which then runs the program: bash keeps 255 for
      // itself, and a job's would be free again for the program.
      {.name = "1100 descriptors open",
       .command =
           "ulimit -n 1200; python3 -c 'import os, sys; [os.set_inheritable(os.open(\"/dev/null\", "
           "os.O_RDONLY), True) for _ in range(1100)]; os.execv(sys.argv[1], sys.argv[1:])' "
           "\"$YEARCAL\""},
      {.name = "a terminal that cannot be opened by its name",
       .command = "chmod 0 \"$(tty)\"; " + nobody.command()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command.rfind("ulimit", 0) == 0 && geteuid() != 0 && files.rlim_max < 1200) {
      std::cout << "skipped: " << c.name << ": RLIMIT_NOFILE's hard limit is " << files.rlim_max
                << "\n";
      continue;
    }
    Shell shell;
    ASSERT_TRUE(shell.ready());
    const std::size_t asked = shell.waitFor(question, shell.enter(c.command));
    ASSERT_NE(asked, std::string::npos) << shell.screen();
    pid_t running = -1;
    ASSERT_TRUE(eventually([&] { return (running = shell.program()) > 0; })) << shell.screen();
    // The case holds only where the program took none of its own.
    ASSERT_TRUE(eventually([&] { return asleepReading(running, STDIN_FILENO); })) << shell.screen();
    ASSERT_TRUE(stopWithCtrlZ(shell, asked)) << shell.screen();
    const std::size_t jobLine = shell.waitFor("\r\n", shell.enter("fg"));
    ASSERT_NE(jobLine, std::string::npos) << shell.screen();
    ASSERT_TRUE(inForeground(shell)) << shell.screen();
    ASSERT_NE(shell.waitFor(question, jobLine), std::string::npos) << shell.screen();
    ASSERT_TRUE(blockedInWait(running)) << shell.screen();
    shell.type("1900\r");
    EXPECT_NE(shell.waitFor(colouredCalendar("year1900.txt", 0), jobLine), std::string::npos)
        << shell.screen();
    EXPECT_EQ(shell.lastStatus(), "0");
  }
}

}  // namespace
