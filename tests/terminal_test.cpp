// The program at a terminal: every write carries its own colours and gives
// them back, so that no way of ending or stopping it leaves the terminal in
// them; the reply's whole line taken, and no more.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace {

const std::string blueOnWhite = "\x1b[34;107m";
const std::string ownColours = "\x1b[0m";
const std::string restOfRow = "\x1b[K";
const std::string question = "What year do you want a calendar for? ";
const std::string prompt = "[yearcal-test]$ ";

using std::chrono::milliseconds;
using std::chrono::seconds;

// How to start a program on a new pseudo-terminal.
struct Setup {
  std::vector<std::string> argv{YEARCAL_PROGRAM};
  std::map<std::string, std::optional<std::string>> env{{"TERM", "xterm"},
                                                        {"NO_COLOR", std::nullopt}};
  std::vector<int> ignored;  // signals ignored before the program starts, as a parent may
  bool nonBlocking = false;  // the terminal left O_NONBLOCK, as a crashed program may leave it
};

// The fields of /proc/PID/stat after the command's name: [0] is the state,
// [3] the session.
std::vector<std::string> procStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  std::vector<std::string> fields;
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 1));
    std::copy(std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>(),
              std::back_inserter(fields));
  }
  return fields;
}

// The pid that a folder of /proc is named for, or -1 for its other entries.
pid_t pidOf(const std::string& name) {
  if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), ::isdigit)) {
    return -1;
  }
  return static_cast<pid_t>(std::stol(name));
}

// Kills every process of the session, so that nothing a test started, a
// stopped job of its shell included, outlives it.
void killSession(pid_t session) {
  kill(-session, SIGKILL);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const pid_t pid = pidOf(entry.path().filename());
    if (pid <= 0) {
      continue;
    }
    const auto fields = procStat(pid);
    if (fields.size() > 3 && fields[3] == std::to_string(session)) {
      kill(pid, SIGKILL);
    }
  }
}

// A program with its standard streams on a new pseudo-terminal, as the
// leader of a session of its own.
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
      if (setup.nonBlocking) {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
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
    if (pid_ > 0) {
      killSession(pid_);
      if (!reaped_) {
        waitpid(pid_, nullptr, 0);
      }
    }
    if (master_ >= 0) {
      close(master_);
    }
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  void type(const std::string& keys) const {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      ADD_FAILURE() << "could not type " << keys;
    }
  }

  // Reads until `text` is on the screen at or after `from`, the terminal
  // closes or 10 s pass. Returns where it starts, or npos.
  std::size_t readUntil(const std::string& text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + seconds(10);
    std::size_t at = 0;
    while ((at = screen_.find(text, from)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome()) {
        return std::string::npos;
      }
    }
    return at;
  }

  // Reads to the end and returns the wait status, or -1 when the program
  // has not ended within 10 s.
  int finish() {
    while (readSome()) {
    }
    return reap(seconds(10));
  }

  // The wait status once the program has ended, or -1 when it is still
  // running after `limit`.
  int reap(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return -1;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  // Closes the terminal, as when its window is closed, and returns the wait status.
  int hangUp() {
    close(master_);
    master_ = -1;
    return reap(seconds(10));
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

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killedBy(int status, int sig) { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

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

// The screen without its control sequences: the text a person reads.
// A control sequence is ESC [, parameters (digits, ';', '?') and one letter.
std::string withoutEscapes(const std::string& screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < screen.size() && (std::isdigit(static_cast<unsigned char>(screen[end])) != 0 ||
                                     screen[end] == ';' || screen[end] == '?')) {
        ++end;
      }
      if (end < screen.size() && std::isalpha(static_cast<unsigned char>(screen[end])) != 0) {
        i = end;
        continue;
      }
    }
    text += screen[i];
  }
  return text;
}

// The calendar of 2024 as it follows the echo of the reply: the lines of
// the golden file after the question, each coloured and given back, in
// the form a terminal that colours each line gets.
std::string colouredCalendar2024() {
  std::istringstream lines(yearcal::test::golden("year2024.txt").substr(question.size()));
  std::string line;
  std::string screen;
  while (std::getline(lines, line)) {
    screen.append(blueOnWhite).append(line).append(restOfRow).append(ownColours).append("\r\n");
  }
  return screen;
}

// The plain calendar of 2024 as it follows the echo of the reply.
std::string calendar2024() {
  return onScreen(yearcal::test::golden("year2024.txt").substr(question.size()));
}

// The last escape sequence on the screen before `end`.
std::string lastEscapeBefore(const std::string& screen, std::size_t end) {
  const std::size_t at = screen.rfind('\x1b', end);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t m = screen.find_first_of("mK", at);
  return screen.substr(at, m == std::string::npos ? std::string::npos : m + 1 - at);
}

// Polls `condition` every 10 ms; true once it holds, false after 10 s.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// Waits until the process is in `state` ('T' stopped, 'S' asleep ...).
bool inState(pid_t pid, char state) {
  return eventually([pid, state] {
    const auto fields = procStat(pid);
    return !fields.empty() && fields[0][0] == state;
  });
}

// Waits until the process is blocked in write(2), as /proc tells it.
bool blockedInWrite(pid_t pid) {
  return eventually([pid] {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_write;
  });
}

TEST(Terminal, TheQuestionAndEveryLineCarryTheirOwnColours) {
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  // The cursor waits after the question in the terminal's own colours;
  // the reply's echo is the terminal's.
  EXPECT_EQ(run.screen(),
            blueOnWhite + question + ownColours + "2024\r\n" + colouredCalendar2024());
  EXPECT_EQ(withoutEscapes(run.screen()), question + "2024\r\n" + calendar2024());
}

TEST(Terminal, ABadReplyLeavesTheTerminalInItsOwnColours) {
  TerminalRun run({.env = {{"TERM", "xterm"}, {"NO_COLOR", ""}}});  // empty NO_COLOR: colours
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("abc\n");
  EXPECT_TRUE(exitedWith(run.finish(), 1));
  const std::string& s = run.screen();
  EXPECT_EQ(s.rfind(blueOnWhite + question + ownColours, 0), 0U) << s;
  const std::size_t message = s.find("yearcal: not a year");
  ASSERT_NE(message, std::string::npos) << s;
  EXPECT_EQ(lastEscapeBefore(s, message), ownColours);
  EXPECT_EQ(s.find('\x1b', message), std::string::npos) << "standard error is never coloured";
}

TEST(Terminal, NoSignalAtTheQuestionLeavesTheColoursOn) {
  // None is caught: each takes its default action, SIGKILL included.
  for (const int sig : {SIGKILL, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(strsignal(sig));
    TerminalRun run({});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.signal(sig);
    EXPECT_TRUE(killedBy(run.finish(), sig));
    EXPECT_EQ(lastEscapeBefore(run.screen(), run.screen().size()), ownColours) << run.screen();
  }
}

TEST(Terminal, OutputPausedWithCtrlSStillEndsAtOnceOnSIGTERM) {
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\x13");  // Ctrl-S: the terminal takes no more output
  run.type("2024\n");
  ASSERT_TRUE(blockedInWrite(run.pid()));
  run.signal(SIGTERM);
  EXPECT_TRUE(killedBy(run.reap(seconds(2)), SIGTERM)) << "still running two seconds after SIGTERM";
}

TEST(Terminal, CtrlZInAnOrphanedProcessGroupChangesNothing) {
  // As under ssh -t, docker run -it or a tmux pane: the kernel drops the
  // stop, and the run goes on as if nothing had happened.
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\x1a");
  std::this_thread::sleep_for(milliseconds(100));
  run.type("2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST(Terminal, ANonBlockingTerminalIsWaitedFor) {
  // Left O_NONBLOCK, reads and writes would fail at once: the program waits
  // for the person to type, and for Ctrl-Q after Ctrl-S, instead.
  TerminalRun run({.nonBlocking = true});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  std::this_thread::sleep_for(milliseconds(300));
  run.type("\x13");
  run.type("2024\n");
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(run.reap(milliseconds(0)), -1)
      << "ended while the terminal was waiting for input or for Ctrl-Q";
  run.type("\x11");  // Ctrl-Q
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST(Terminal, EndsWhenTheTerminalCloses) {
  // The hang-up sends SIGHUP, and turns the terminal's reads into the end of
  // the input; when a loaded machine lets the read see that first, the run
  // ends as at any end of input.
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  const int status = run.hangUp();
  EXPECT_TRUE(killedBy(status, SIGHUP) || exitedWith(status, 1)) << status;
}

TEST(Terminal, SignalsTheParentIgnoredStayIgnored) {
  // As in a script that said trap '' INT HUP, or in the background of a
  // shell without job control: Ctrl-C at the question does nothing.
  TerminalRun run({.ignored = {SIGINT, SIGHUP}});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\x03");
  run.signal(SIGHUP);
  run.type("2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST(Terminal, EmptyLinesBeforeTheYearAreSkipped) {
  // A person may press Enter before typing the year.
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\n\n   2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  EXPECT_NE(run.screen().find("   2024\r\n" + colouredCalendar2024()), std::string::npos)
      << run.screen();
}

TEST(Terminal, ColoursOnlyWhenTheUserAndTheTerminalWantThem) {
  struct Case {
    std::optional<std::string> term;
    std::optional<std::string> noColor;
    bool colours;
  };
  const std::vector<Case> cases{
      {"xterm", "1", false},
      {"dumb", std::nullopt, false},
      {std::nullopt, std::nullopt, true},  // TERM unset, as under some service managers
      {"xterm", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term.value_or("(unset)") + " NO_COLOR=" + c.noColor.value_or("(unset)"));
    TerminalRun run({.env = {{"TERM", c.term}, {"NO_COLOR", c.noColor}}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type("2024\n");
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    const std::string calendar = c.colours ? colouredCalendar2024() : calendar2024();
    EXPECT_NE(run.screen().find(calendar), std::string::npos) << run.screen();
    EXPECT_EQ(run.screen().find('\x1b') != std::string::npos, c.colours);
  }
}

// An interactive bash with job control, on its own terminal, where the
// program is started as a person would start it.
class Shell {
 public:
  explicit Shell(const std::string& folder = ".")
      : run_({.argv = {"bash", "--norc", "--noprofile", "--noediting", "-i"},
              .env = {{"TERM", "xterm"},
                      {"NO_COLOR", std::nullopt},
                      {"PS1", prompt},
                      {"HISTFILE", ""},
                      {"LC_ALL", "C"},  // the job notices read below are in English
                      {"YEARCAL", YEARCAL_PROGRAM}}}),
        ready_(run_.started() && run_.readUntil(prompt) != std::string::npos) {
    if (ready_ && folder != ".") {
      ready_ = waitFor(prompt, enter("cd '" + folder + "'")) != std::string::npos;
    }
  }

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

  // The pid of the yearcal that the shell started, or -1.
  [[nodiscard]] pid_t program() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const pid_t pid = pidOf(entry.path().filename().string());
      if (pid <= 0) {
        continue;
      }
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      const auto fields = procStat(pid);
      if (std::getline(comm, name) && name == "yearcal" && fields.size() > 3 &&
          fields[3] == std::to_string(run_.pid())) {
        return pid;
      }
    }
    return -1;
  }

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

// The shell's prompt after `from`, in the terminal's own colours: no
// colours were sent since `from`, or the last thing sent gave them back.
::testing::AssertionResult promptInOwnColours(Shell& shell, std::size_t from) {
  const std::size_t next = shell.waitFor(prompt, from);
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

TEST(JobControl, KeysAndSignalsThatEndTheRunLeaveThePromptInTheShellsColours) {
  struct Ending {
    const char* key;  // typed at the question, or
    int sig;          // sent to the program
    const char* status;
  };
  for (const auto& e : {Ending{"\x03", 0, "130"}, Ending{"\x1c", 0, "131"},
                        Ending{"", SIGHUP, "129"}, Ending{"", SIGTERM, "143"}}) {
    SCOPED_TRACE(e.status);
    Shell shell;
    ASSERT_TRUE(shell.ready());
    const std::size_t asked = shell.waitFor(question, shell.enter("\"$YEARCAL\""));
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
    return fields.size() > 5 && fields[0] != "T" && fields[2] == fields[5];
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

TEST(JobControl, CtrlZAndFgTwiceInARow) {
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t asked = shell.waitFor(question, shell.enter("\"$YEARCAL\""));
  ASSERT_NE(asked, std::string::npos);
  ASSERT_TRUE(stopWithCtrlZ(shell, asked)) << shell.screen();
  const std::size_t again = shell.waitFor("\r\n", shell.enter("fg"));
  ASSERT_TRUE(inForeground(shell)) << shell.screen();
  ASSERT_TRUE(stopWithCtrlZ(shell, again)) << shell.screen();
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

TEST(JobControl, ABackgroundRunStopsAndFgFinishesIt) {
  // SIGTTIN when it reads the terminal, or SIGTTOU already when it first
  // writes, if the terminal says so (stty tostop).
  for (const char* before : {"", "stty tostop; "}) {
    SCOPED_TRACE(before);
    Shell shell;
    ASSERT_TRUE(shell.ready());
    const pid_t pid = startInBackground(shell, before);
    ASSERT_GT(pid, 0) << shell.screen();
    ASSERT_TRUE(inState(pid, 'T'));
    const std::size_t notice = shell.waitFor("Stopped", shell.enter(""));
    ASSERT_NE(notice, std::string::npos) << shell.screen();
    EXPECT_TRUE(promptInOwnColours(shell, notice));
    resumeAndFinish(shell);
  }
}

TEST(JobControl, AReplyFromAPipeStillColoursTheTerminal) {
  // echo 2024 | yearcal: only standard output decides.
  Shell shell;
  ASSERT_TRUE(shell.ready());
  const std::size_t after = shell.enter("echo 2024 | \"$YEARCAL\"");
  const std::string expected = blueOnWhite + question + ownColours + colouredCalendar2024();
  const std::size_t at = shell.waitFor(expected, after);
  ASSERT_EQ(at, after) << shell.screen();
  EXPECT_TRUE(promptInOwnColours(shell, at));
  EXPECT_EQ(shell.lastStatus(), "0");
}

TEST(JobControl, ACalendarRedirectedToAFileHoldsNoEscapes) {
  // yearcal > cal.txt: the question goes to the file too, so the person
  // types the year without seeing it.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("yearcal-redirect-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "cal.txt";
  {
    Shell shell(folder.string());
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
    EXPECT_NE(shell.waitFor(prompt, after), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.lastStatus(), "0");
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), yearcal::test::golden("year2024.txt"));
  std::filesystem::remove_all(folder);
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
  EXPECT_EQ(shell.screen().find(colouredCalendar2024(), after), after) << shell.screen();
  EXPECT_EQ(shell.lastStatus(), "0");
  shell.enter("echo \"finished\"");
  shell.waitFor(prompt, shell.waitFor("finished\r\n", 0));
  EXPECT_EQ(shell.screen().find("LEFT2OVER"), std::string::npos) << shell.screen();
}

}  // namespace
