// The program at a terminal: colours on, and always handed back, however
// the run ends or stops; the reply's whole line taken, and no more.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace {

const std::string blueOnWhite = "\x1b[34;107m";
const std::string ownColours = "\x1b[0m";
const std::string question = "What year do you want a calendar for? ";
const std::string prompt = "[yearcal-test]$ ";

// How to start a program on a new pseudo-terminal.
struct Setup {
  std::vector<std::string> argv{YEARCAL_PROGRAM};
  std::map<std::string, std::optional<std::string>> env{{"TERM", "xterm"},
                                                        {"NO_COLOR", std::nullopt}};
  std::vector<int> ignored;  // signals ignored before the program starts, as a parent may
};

// A program with its standard streams on a new pseudo-terminal.
class TerminalRun {
 public:
  explicit TerminalRun(const Setup& setup) : pid_(forkpty(&master_, nullptr, nullptr, nullptr)) {
    if (pid_ == 0) {
      for (const auto& [name, value] : setup.env) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      for (const int sig : setup.ignored) {
        std::signal(sig, SIG_IGN);
      }
      const rlimit noCore{0, 0};  // Ctrl-\ would leave a core file
      setrlimit(RLIMIT_CORE, &noCore);
      std::vector<char*> argv;
      std::transform(setup.argv.begin(), setup.argv.end(), std::back_inserter(argv),
                     [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  TerminalRun(TerminalRun&&) = delete;
  TerminalRun& operator=(TerminalRun&&) = delete;
  ~TerminalRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) {
      close(master_);
    }
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }

  void type(const std::string& keys) const {
    static_cast<void>(write(master_, keys.data(), keys.size()));
  }

  // Reads until `text` is on the screen at or after `from`, the terminal
  // closes or 10 s pass. Returns where it starts, or npos.
  std::size_t readUntil(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t at = 0;
    while ((at = screen_.find(text, from)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome()) {
        return std::string::npos;
      }
    }
    return at;
  }

  // Reads to the end and returns the wait status.
  int finish() {
    while (readSome()) {
    }
    return reap();
  }

  // Closes the terminal, as when its window is closed, and returns the wait status.
  int hangUp() {
    close(master_);
    master_ = -1;
    return reap();
  }

  void signal(int sig) const { kill(pid_, sig); }
  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  bool readSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      return false;
    }
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) {
      return false;  // EIO once the program has gone
    }
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

// The terminal turns each line end into CR LF.
std::string onScreen(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

// What follows the question when the reply is 2024, as the terminal shows it.
std::string calendar2024() {
  return onScreen(yearcal::test::golden("year2024.txt").substr(question.size()));
}

// The last escape sequence on the screen before `end`.
std::string lastEscapeBefore(const std::string& screen, std::size_t end) {
  const std::size_t at = screen.rfind('\x1b', end);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t m = screen.find('m', at);
  return screen.substr(at, m == std::string::npos ? std::string::npos : m + 1 - at);
}

TEST(Terminal, SetsColoursBeforeTheQuestionAndRestoresThemAtTheEnd) {
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  EXPECT_EQ(run.screen().rfind(blueOnWhite + question, 0), 0U) << run.screen();
  run.type("2024\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(run.screen().find("28 29 30 31"), std::string::npos);
  // The reset comes after the last line end, and only there.
  const std::string& s = run.screen();
  ASSERT_GE(s.size(), ownColours.size());
  EXPECT_EQ(s.substr(s.size() - ownColours.size()), ownColours);
  EXPECT_EQ(s.find(ownColours), s.size() - ownColours.size());
}

TEST(Terminal, RestoresColoursAfterABadReply) {
  TerminalRun run({.env = {{"TERM", "xterm"}, {"NO_COLOR", ""}}});  // empty NO_COLOR: colours
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("abc\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(run.screen().rfind(blueOnWhite, 0), 0U);
  EXPECT_NE(run.screen().find("yearcal: not a year"), std::string::npos);
  EXPECT_NE(run.screen().find(ownColours), std::string::npos);
}

TEST(Terminal, RestoresColoursAndDiesOfTheSignalThatEndsIt) {
  for (const int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TerminalRun run({});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.signal(sig);
    const int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    const std::string& s = run.screen();
    EXPECT_EQ(lastEscapeBefore(s, s.size()), ownColours) << s;
    EXPECT_GT(s.rfind(ownColours), s.find(question));
  }
}

TEST(Terminal, EndsWhenTheTerminalCloses) {
  // The hang-up sends SIGHUP, and turns the terminal's reads into the end of
  // the input; when a loaded machine lets the read see that first, the run
  // ends as at any end of input.
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  const int status = run.hangUp();
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 1))
      << status;
}

TEST(Terminal, SignalsTheParentIgnoredStayIgnored) {
  // As in a script started with nohup, or in the background of a shell
  // without job control: Ctrl-C at the question does nothing.
  TerminalRun run({.ignored = {SIGINT, SIGHUP}});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\x03");
  run.signal(SIGHUP);
  run.type("2024\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(run.screen().find(calendar2024()), std::string::npos) << run.screen();
}

TEST(Terminal, EmptyLinesBeforeTheYearAreSkipped) {
  // A person may press Enter before typing the year.
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\n\n   2024\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(run.screen().find("   2024\r\n" + calendar2024()), std::string::npos) << run.screen();
}

TEST(Terminal, NoColoursWhenTheUserOrTheTerminalSaysNo) {
  for (const auto& [term, noColor] : {std::pair{"xterm", "1"}, std::pair{"dumb", ""}}) {
    SCOPED_TRACE(term);
    TerminalRun run({.env = {{"TERM", term}, {"NO_COLOR", noColor}}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type("2024\n");
    run.finish();
    EXPECT_EQ(run.screen().find('\x1b'), std::string::npos);
    EXPECT_EQ(run.screen().rfind(question, 0), 0U);
  }
}

// An interactive bash with job control, on its own terminal, where the
// program is started as a person would start it.
class Shell {
 public:
  Shell()
      : run_({.argv = {"bash", "--norc", "--noprofile", "--noediting", "-i"},
              .env = {{"TERM", "xterm"},
                      {"NO_COLOR", std::nullopt},
                      {"PS1", prompt},
                      {"HISTFILE", ""},
                      {"YEARCAL", YEARCAL_PROGRAM}}}),
        ready_(run_.started() && run_.readUntil(prompt) != std::string::npos) {}

  [[nodiscard]] bool ready() const { return ready_; }

  // Types a line; returns the position on the screen after its echo.
  std::size_t enter(const std::string& line) {
    const std::size_t from = run_.screen().size();
    run_.type(line + "\r");
    const std::size_t at = run_.readUntil(line + "\r\n", from);
    return at == std::string::npos ? at : at + line.size() + 2;
  }

  // Waits for `text` at or after `from`; returns its position, or npos.
  std::size_t waitFor(const std::string& text, std::size_t from) {
    return from == std::string::npos ? from : run_.readUntil(text, from);
  }

  void type(const std::string& keys) { run_.type(keys); }

  // The status of the last command, as $? tells it.
  std::string lastStatus() {
    const std::size_t from = enter("echo \"status=$?\"");
    const std::size_t at = waitFor("status=", from);
    const std::size_t end = waitFor("\r\n", at);
    return at == std::string::npos || end == std::string::npos
               ? "?"
               : run_.screen().substr(at + 7, end - at - 7);
  }

  [[nodiscard]] const std::string& screen() const { return run_.screen(); }

 private:
  TerminalRun run_;
  bool ready_;
};

// Waits until the process is stopped (state T in /proc).
bool stopped(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'T') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(JobControl, KeysThatEndTheRunGiveTheColoursBackBeforeThePrompt) {
  for (const auto& [key, status] : {std::pair{"\x03", "130"}, std::pair{"\x1c", "131"}}) {
    SCOPED_TRACE(status);
    Shell shell;
    ASSERT_TRUE(shell.ready());
    const std::size_t asked = shell.waitFor(question, shell.enter("\"$YEARCAL\""));
    ASSERT_NE(asked, std::string::npos);
    shell.type(key);
    const std::size_t next = shell.waitFor(prompt, asked);
    ASSERT_NE(next, std::string::npos) << shell.screen();
    EXPECT_EQ(lastEscapeBefore(shell.screen(), next), ownColours) << shell.screen();
    EXPECT_EQ(shell.lastStatus(), status);
  }
}

// Brings the stopped program back with fg: its colours must come back, and
// the run must finish with the terminal's colours and status 0.
void resumeAndFinish(Shell& shell) {
  const std::size_t resumed = shell.waitFor(blueOnWhite, shell.enter("fg"));
  ASSERT_NE(resumed, std::string::npos) << shell.screen();
  shell.type("2024\r");
  const std::size_t done = shell.waitFor(prompt, resumed);
  ASSERT_NE(done, std::string::npos) << shell.screen();
  EXPECT_NE(shell.screen().find(calendar2024(), resumed), std::string::npos) << shell.screen();
  EXPECT_EQ(lastEscapeBefore(shell.screen(), done), ownColours);
  EXPECT_EQ(shell.lastStatus(), "0");
}

TEST(JobControl, CtrlZStopsWithTheTerminalsColoursAndFgBringsOursBack) {
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t asked = shell.waitFor(question, shell.enter("\"$YEARCAL\""));
  ASSERT_NE(asked, std::string::npos);
  shell.type("\x1a");
  const std::size_t notice = shell.waitFor("Stopped", asked);
  const std::size_t next = shell.waitFor(prompt, notice);
  ASSERT_NE(next, std::string::npos) << shell.screen();
  EXPECT_EQ(lastEscapeBefore(shell.screen(), next), ownColours) << shell.screen();
  EXPECT_EQ(shell.lastStatus(), "148");  // 128 + SIGTSTP

  resumeAndFinish(shell);
}

// Starts the program in the background and returns its pid, or -1.
pid_t startInBackground(Shell& shell, const std::string& before) {
  const std::size_t from = shell.enter(before + "\"$YEARCAL\" &");
  const std::size_t job = shell.waitFor("[1] ", from);
  const std::size_t end = shell.waitFor("\r\n", job);
  if (job == std::string::npos || end == std::string::npos) {
    return -1;
  }
  return static_cast<pid_t>(std::stol(shell.screen().substr(job + 4, end - job - 4)));
}

TEST(JobControl, ABackgroundRunStopsWithTheTerminalsColoursAndFgBringsOursBack) {
  // SIGTTIN when it reads the terminal, or SIGTTOU already when it first
  // writes, if the terminal says so (stty tostop).
  for (const char* before : {"", "stty tostop; "}) {
    SCOPED_TRACE(before);
    Shell shell;
    ASSERT_TRUE(shell.ready());
    const pid_t pid = startInBackground(shell, before);
    ASSERT_GT(pid, 0) << shell.screen();
    ASSERT_TRUE(stopped(pid));
    const std::size_t notice = shell.waitFor("Stopped", shell.enter(""));
    const std::size_t next = shell.waitFor(prompt, notice);
    ASSERT_NE(next, std::string::npos) << shell.screen();
    EXPECT_EQ(lastEscapeBefore(shell.screen(), next), ownColours) << shell.screen();

    resumeAndFinish(shell);
  }
}

TEST(JobControl, NothingTypedOnTheReplysLineReachesTheShell) {
  // Far past any buffer a reader might use, then a command for the shell.
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t asked = shell.waitFor(question, shell.enter("\"$YEARCAL\""));
  ASSERT_NE(asked, std::string::npos);
  const std::string reply = "2024" + std::string(300, ' ') + "echo LEFT$((1 + 1))OVER";
  const std::size_t after = shell.enter(reply);
  const std::size_t done = shell.waitFor(prompt, after);
  ASSERT_NE(done, std::string::npos) << shell.screen();
  EXPECT_EQ(shell.screen().find(calendar2024(), after), after) << shell.screen();
  EXPECT_EQ(shell.lastStatus(), "0");
  shell.enter("echo \"finished\"");
  shell.waitFor(prompt, shell.waitFor("finished\r\n", 0));
  EXPECT_EQ(shell.screen().find("LEFT2OVER"), std::string::npos) << shell.screen();
}

}  // namespace
