// The program at a terminal: every write carries its own colours and gives
// them back, so that no way of ending or stopping it leaves the terminal in
// them; every line painted before its text and padded to the field; the
// reply's whole line taken, and no more; the continue after a stop caught
// only while the reply is read. (The terminal's other modes:
// terminal_modes_test.cpp; under a shell with job control:
// job_control_test.cpp.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launch.hpp"
#include "procstate.hpp"
#include "pseudo_terminal.hpp"
#include "pty.hpp"
#include "screen.hpp"
#include "strace.hpp"
#include "support.hpp"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace yearcal::test;

using Terminal = PseudoTerminal;

TEST_F(Terminal, EveryLineIsPaintedBeforeItsTextAndPaddedToTheField) {
  // Painted after the text, a line that reaches the last column loses its
  // last character; padded, the field is a rectangle even where erasing a
  // row paints nothing. A terminal that knows only eight colours sees the
  // white of 47, not the bright white of 107.
  for (const unsigned short columns :
       std::initializer_list<unsigned short>{0, 1, 13, 20, 21, 48, 200}) {
    SCOPED_TRACE(columns);
    TerminalRun run({.columns = columns});
    ASSERT_TRUE(asksTheQuestion(run));
    run.type("2024\n");
    EXPECT_TRUE(endsWith(run, 0));
    // The cursor waits after the question in the terminal's own colours;
    // the reply's echo is the terminal's.
    const std::string asked = askedInColour + "2024\r\n";
    EXPECT_EQ(run.screen(), asked + colouredCalendar2024(columns));
    std::string shown;
    for (const Cell& cell : inEightColours(run.screen(), asked.size())) {
      shown += cell.c;
      ASSERT_TRUE(cell.fg == 34 && cell.bg == 47)
          << "'" << cell.c << "' after " << shown.size() << " characters: " << cell.fg << " on "
          << cell.bg;
    }
    std::string calendar = withoutEscapes(colouredCalendar2024(columns));
    std::erase_if(calendar, [](char c) { return c == '\r' || c == '\n'; });
    EXPECT_EQ(shown, calendar);
  }
}

TEST_F(Terminal, TheFieldIsSizedForTheWidthTheWindowHasWhenTheReplyIsRead) {
  // Resized while the question waits: sized for the old width, a narrowed
  // window would get lines padded past its width, each wrapping into a
  // stripe, and a widened one a field as narrow as the window was.
  struct Resize {
    unsigned short before;
    unsigned short after;
  };
  for (const auto& [before, after] :
       {Resize{.before = 80, .after = 15}, Resize{.before = 15, .after = 80}}) {
    SCOPED_TRACE(std::to_string(before) + " to " + std::to_string(after) + " columns");
    TerminalRun run({.columns = before});
    ASSERT_TRUE(asksTheQuestion(run));
    run.resize(after);
    run.type("2024\n");
    EXPECT_TRUE(endsWith(run, 0));
    EXPECT_EQ(run.screen(), askedInColour + "2024\r\n" + colouredCalendar2024(after));
  }
}

TEST_F(Terminal, ABadReplyLeavesTheTerminalInItsOwnColours) {
  // Not even an empty coloured row: the line end after the reply is plain.
  for (const char* reply : {"abc\n", "99999999999\n"}) {
    SCOPED_TRACE(reply);
    TerminalRun run(
        {.child = {.env = {{"TERM", "xterm"}, {"NO_COLOR", ""}}}});  // empty NO_COLOR: colours
    ASSERT_TRUE(asksTheQuestion(run));
    run.type(reply);
    EXPECT_TRUE(endsWith(run, 1));
    const std::string& s = run.screen();
    const std::string asked = askedInColour + onScreen(std::string(reply) + "\n");
    EXPECT_EQ(s.substr(0, asked.size()), asked);
    EXPECT_EQ(s.find('\x1b', asked.size()), std::string::npos)
        << "standard error is never coloured";
  }
}

TEST_F(Terminal, NoSignalAtTheQuestionLeavesTheColoursOn) {
  // None of these is caught: each takes its default action, SIGKILL included.
  for (const int sig : {SIGKILL, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(strsignal(sig));
    TerminalRun run({});
    ASSERT_TRUE(asksTheQuestion(run));
    run.signal(sig);
    EXPECT_TRUE(killedBy(run.finish(), sig));
    EXPECT_EQ(lastEscapeBefore(run.screen(), run.screen().size()), ownColours) << run.screen();
  }
}

TEST_F(Terminal, OutputPausedWithCtrlSStillEndsAtOnceOnSIGTERM) {
  TerminalRun run({});
  ASSERT_TRUE(asksTheQuestion(run));
  run.type("\x13");  // Ctrl-S: the terminal takes no more output
  run.type("2024\n");
  ASSERT_TRUE(blockedInWrite(run.pid()));
  run.signal(SIGTERM);
  EXPECT_TRUE(killedBy(run.reap(seconds(2)), SIGTERM)) << "still running two seconds after SIGTERM";
}

TEST_F(Terminal, AContinueBeforeTheQuestionIsOutAsksNothingMore) {
  // The first stop comes while the program waits: the question is asked
  // again, and held in its write by Ctrl-S. A second comes there, before it
  // is out, and asks nothing more: the question is on the screen after it.
  // The same where standard output is a descriptor of its own, opened
  // non-blocking, whose write waits for room after EAGAIN instead.
  const char* ownNonBlocking =
      "use Fcntl; sysopen(my $t, '/dev/tty', O_WRONLY | O_NONBLOCK) or die $!;"
      "open(STDOUT, '>&', $t) or die $!; exec @ARGV or die $!";
  struct Output {
    const char* name;
    std::vector<std::string> argv;
  };
  for (const auto& o : {Output{.name = "blocking", .argv = {YEARCAL_PROGRAM}},
                        Output{.name = "non-blocking, its own",
                        .argv = {"perl", "-e", ownNonBlocking, YEARCAL_PROGRAM}}}) {
    SCOPED_TRACE(o.name);
    TerminalRun run({.child = {.argv = o.argv, .env = xterm}});
    ASSERT_TRUE(asksTheQuestion(run));
    ASSERT_TRUE(blockedInWait(run.pid()));
    run.type("\x13");  // Ctrl-S: the terminal takes no more output
    for (int stop = 0; stop < 2; ++stop) {
      run.signal(SIGSTOP);
      ASSERT_TRUE(inState(run.pid(), 'T'));
      run.signal(SIGCONT);
      ASSERT_TRUE(blockedOnOutput(run.pid())) << "no question asked again after the continue";
    }
    run.type("\x11");  // Ctrl-Q
    const std::size_t again = run.readUntil(askedAgainInColour);
    ASSERT_NE(again, std::string::npos) << run.screen();
    ASSERT_TRUE(blockedInWait(run.pid()));
    run.type("2024\n");
    EXPECT_TRUE(endsWith(run, 0));
    EXPECT_EQ(run.screen().substr(again), askedAgainInColour + "2024\r\n" + colouredCalendar2024());
  }
}

TEST_F(Terminal, WhereACRIsShownAsLFTheQuestionAskedAgainHasNoEmptyRowAbove) {
  // stty ocrnl: the CR that starts the question asked again would be shown
  // as LF, and leave an empty row; none is written there.
  termios ocrnl = cookedWithout(0);
  ocrnl.c_oflag |= OCRNL;
  TerminalRun run({.modes = ocrnl});
  ASSERT_TRUE(asksTheQuestion(run));
  ASSERT_TRUE(blockedInWait(run.pid()));
  run.signal(SIGSTOP);
  ASSERT_TRUE(inState(run.pid(), 'T'));
  run.signal(SIGCONT);
  ASSERT_NE(run.readUntil(question, askedInColour.size()), std::string::npos) << run.screen();
  ASSERT_TRUE(blockedInWait(run.pid()));
  run.type("2024\n");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_EQ(run.screen(), askedInColour + askedInColour + "2024\r\n" + colouredCalendar2024());
}

TEST_F(Terminal, CtrlZInAnOrphanedProcessGroupChangesNothing) {
  // As under ssh -t, docker run -it or a tmux pane: the kernel drops the
  // stop, and the run goes on as if nothing had happened.
  TerminalRun run({});
  ASSERT_TRUE(asksTheQuestion(run));
  run.type("\x1a");
  std::this_thread::sleep_for(milliseconds(100));
  run.type("2024\n");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST_F(Terminal, ANonBlockingTerminalIsWaitedFor) {
  // Left O_NONBLOCK, reads and writes would fail at once: the program waits
  // for the person to type, and for Ctrl-Q after Ctrl-S, instead.
  TerminalRun run({.nonBlocking = true});
  ASSERT_TRUE(asksTheQuestion(run));
  std::this_thread::sleep_for(milliseconds(300));
  run.type("\x13");
  run.type("2024\n");
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(run.reap(milliseconds(0)), -1)
      << "ended while the terminal was waiting for input or for Ctrl-Q";
  run.type("\x11");  // Ctrl-Q
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST_F(Terminal, EndsWhenTheTerminalCloses) {
  // The hang-up sends SIGHUP, and turns the terminal's reads into the end of
  // the input; when a loaded machine lets the read see that first, the run
  // ends as at any end of input.
  TerminalRun run({});
  ASSERT_TRUE(asksTheQuestion(run));
  const int status = run.hangUp();
  EXPECT_TRUE(killedBy(status, SIGHUP) || exitedWith(status, 1)) << status;
}

TEST_F(Terminal, SignalsTheParentIgnoredStayIgnored) {
  // As in a script that said trap '' INT HUP, or in the background of a
  // shell without job control: Ctrl-C at the question does nothing.
  TerminalRun run({.child = {.env = xterm, .ignored = {SIGINT, SIGHUP}}});
  ASSERT_TRUE(asksTheQuestion(run));
  run.type("\x03");
  run.signal(SIGHUP);
  run.type("2024\n");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST_F(Terminal, ACookedReplyCostsAsManySystemCallsShortOrLong) {
  // Its line is read whole, in one read, whatever its length.
  if (const auto missing = straceMissing()) {
    GTEST_SKIP() << "skipped: " << *missing;
  }
  const std::string log = testing::TempDir() + "yearcal-calls-" + std::to_string(getpid());
  std::vector<std::size_t> counts;
  const std::string longReply = "2024 and a long tail of words" + std::string(3000, 'x') + "\n";
  for (const std::string& reply : {std::string("2024\n"), longReply}) {
    Environment env = xterm;
    env["ASAN_OPTIONS"] = withoutLeakCheck();
    TerminalRun run({.child = {.argv = {"strace", "-qq", "-o", log, YEARCAL_PROGRAM}, .env = env}});
    ASSERT_TRUE(asksTheQuestion(run));
    // Typed once it waits, as a person types: else it may find the line at once.
    ASSERT_TRUE(blockedInWait(liveInSession(run.pid(), "yearcal")));
    run.type(reply);
    EXPECT_TRUE(endsWith(run, 0));
    // From the question on: a sanitizer's start-up makes calls of its own.
    std::ifstream calls(log);
    std::string line;
    std::size_t count = 0;
    while (std::getline(calls, line)) {
      if (count > 0 || line.rfind("write(1,", 0) == 0) {
        ++count;
      }
    }
    counts.push_back(count);
  }
  std::remove(log.c_str());
  EXPECT_GT(counts[0], 128U);  // a write for every line at least
  EXPECT_EQ(counts[0], counts[1]);
}

TEST_F(Terminal, ATerminalThatCannotBeOpenedByItsNameIsReadOnStandardInput) {
  // As another user's terminal, after su: the program opens nothing of its own.
  const AsNobody nobody("unopenable");
  TerminalRun run({.child = {.argv = {nobody.program()}, .env = xterm, .user = nobody.user()},
                   .unopenable = true});
  ASSERT_TRUE(asksTheQuestion(run));
  ASSERT_TRUE(blockedInWait(run.pid()));
  std::error_code ignored;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", ignored)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ignored).string();
    EXPECT_TRUE(std::stoi(fd.path().filename()) <= 2 || target.rfind("/dev/pts/", 0) != 0)
        << fd.path() << " is " << target;
  }
  run.type("2024\n");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_EQ(run.screen(), askedInColour + "2024\r\n" + colouredCalendar2024());
}

TEST_F(Terminal, ATerminalOpenedAtTheLastDescriptorSelectTakesIsWaitedOnWithoutAWakeUp) {
  // Descriptors 3 to FD_SETSIZE - 2 taken at the start: the terminal opened
  // afresh is FD_SETSIZE - 1, and the wake-up pipe would come past it, where
  // select's set cannot hold it (glibc's _FORTIFY_SOURCE aborts on it).
  // The limit is raised, so that such a pipe can be made at all.
  const rlim_t limit = FD_SETSIZE + 16;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (geteuid() != 0 && files.rlim_max != RLIM_INFINITY && files.rlim_max < limit) {
    GTEST_SKIP() << "skipped: RLIMIT_NOFILE's hard limit is " << files.rlim_max;
  }
  const std::string taken = "ulimit -n " + std::to_string(limit) + " && for ((fd = 3; fd < " +
                            std::to_string(FD_SETSIZE - 1) +
                            R"(; fd++)); do eval "exec $fd</dev/null"; done && exec "$0")";
  TerminalRun run(
      {.child = {.argv = {"bash", "--norc", "-c", taken, YEARCAL_PROGRAM}, .env = xterm}});
  ASSERT_TRUE(asksTheQuestion(run));
  if (!blockedInWait(run.pid())) {
    FAIL() << "it does not wait for the reply: " << endsWith(run, 0).message();
  }
  std::error_code ignored;
  const auto own = std::filesystem::read_symlink(
      "/proc/" + std::to_string(run.pid()) + "/fd/" + std::to_string(FD_SETSIZE - 1), ignored);
  ASSERT_EQ(own.string().rfind("/dev/pts/", 0), 0U) << "the terminal is not opened there: " << own;
  run.type("2024\n");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_EQ(run.screen(), askedInColour + "2024\r\n" + colouredCalendar2024());
}

TEST_F(Terminal, AReaderGoneBeforeTheYearIsTypedEndsTheRunWithStatus141) {
  // The README's case of a certain SIGPIPE: head leaves after the first
  // bytes of the question, while the program still waits for the year.
  struct sigaction pipe {};
  sigaction(SIGPIPE, nullptr, &pipe);
  if (pipe.sa_handler == SIG_IGN) {
    GTEST_SKIP() << "skipped: SIGPIPE is ignored by whoever started the tests";
  }
  TerminalRun run({.child = {.argv = {"bash", "--norc", "-c",
                                      std::string(YEARCAL_PROGRAM) +
                                          R"( | head -c 10; echo " status ${PIPESTATUS[0]}")"},
                             .env = xterm}});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil("What year "), std::string::npos);
  // Typed once head has gone.
  ASSERT_TRUE(eventually([&run] { return liveInSession(run.pid(), "head") == -1; }));
  run.type("2024\n");
  EXPECT_NE(run.readUntil(" status 141"), std::string::npos) << run.screen();
  EXPECT_TRUE(endsWith(run, 0));
}

TEST_F(Terminal, ColoursOnlyWhenTheUserAndTheTerminalWantThem) {
  struct Case {
    std::optional<std::string> term;     // unset: nullopt
    std::optional<std::string> noColor;  // unset: nullopt
    bool colours = false;
  };
  const std::vector<Case> cases{
      {.term = "xterm", .noColor = "1"},
      {.term = "dumb"},
      // TERM unset or empty names no type that escapes can be trusted to,
      // as for ls.
      {.term = std::nullopt},
      {.term = ""},
      {.term = "xterm", .noColor = "", .colours = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term.value_or("(unset)") + " NO_COLOR=" + c.noColor.value_or("(unset)"));
    TerminalRun run({.child = {.env = {{"TERM", c.term}, {"NO_COLOR", c.noColor}}}});
    ASSERT_TRUE(asksTheQuestion(run));
    run.type("2024\n");
    EXPECT_TRUE(endsWith(run, 0));
    const std::string calendar = c.colours ? colouredCalendar2024() : calendar2024();
    EXPECT_NE(run.screen().find(calendar), std::string::npos) << run.screen();
    EXPECT_EQ(run.screen().find('\x1b') != std::string::npos, c.colours);
  }
}

TEST_F(Terminal, CatchesSIGCONTOnlyWhileItWaitsForTheReply) {
  // Once the reply is read, SIGCONT is as it was. (A sanitizer's runtime
  // catches signals of its own; those stay as they are.)
  constexpr unsigned long long sigcont = 1ULL << (SIGCONT - 1);
  TerminalRun run({});
  ASSERT_TRUE(asksTheQuestion(run));
  unsigned long long waiting = 0;
  EXPECT_TRUE(eventually([&] { return ((waiting = caughtSignals(run.pid())) & sigcont) != 0; }))
      << std::hex << waiting;
  run.type("\x13");  // Ctrl-S: the calendar's first write waits
  run.type("2024\n");
  ASSERT_TRUE(blockedInWrite(run.pid()));
  EXPECT_EQ(caughtSignals(run.pid()), waiting & ~sigcont);
  run.type("\x11");
  EXPECT_TRUE(endsWith(run, 0));
}

TEST_F(Terminal, AContinuePendingSinceBeforeExecAsksNothing) {
  // SIGCONT blocked and pending when exec starts the program: unblocked
  // before the question, it is caught then and asks nothing. Unblocked
  // later, it would ask again at once. Once the reply is read, the mask
  // blocks it again.
  constexpr unsigned long long sigcont = 1ULL << (SIGCONT - 1);
  const char* blockedAndPending =
      "use POSIX; sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGCONT)) or die $!;"
      "kill CONT => $$; exec @ARGV or die $!";
  TerminalRun run(
      {.child = {.argv = {"perl", "-e", blockedAndPending, YEARCAL_PROGRAM}, .env = xterm}});
  ASSERT_TRUE(asksTheQuestion(run));
  ASSERT_TRUE(blockedInWait(run.pid()));
  EXPECT_EQ(statusField(run.pid(), "SigBlk", 16) & sigcont, 0U);
  run.type("\x13");  // Ctrl-S: the calendar's first write waits
  run.type("2024\n");
  ASSERT_TRUE(blockedInWrite(run.pid()));
  EXPECT_NE(statusField(run.pid(), "SigBlk", 16) & sigcont, 0U) << "the mask not given back";
  run.type("\x11");
  EXPECT_TRUE(endsWith(run, 0));
  EXPECT_EQ(run.screen(), askedInColour + "2024\r\n" + colouredCalendar2024());
}

}  // namespace
