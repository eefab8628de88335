// The program at a terminal: every write carries its own colours and gives
// them back, so that no way of ending or stopping it leaves the terminal in
// them; every line painted before its text and padded to the field; the
// reply's whole line taken, and no more, in raw mode too; the question
// asked again after Ctrl-Z and fg.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"

namespace {

const std::string blueOnWhite = "\x1b[34;47;107m";
const std::string ownColours = "\x1b[0m";
const std::string paintRow = "\x1b[K";
const std::string question{yearcal::test::question};
const std::string prompt = "[yearcal-test]$ ";
// The question as the program asks it at a terminal: the cursor waits
// after it in the terminal's own colours.
const std::string askedInColour = blueOnWhite + question + ownColours;
// The same asked again after a stop: at the start of its row.
const std::string askedAgainInColour = blueOnWhite + "\r" + question + ownColours;
// Runs the program given as $0, then shows its status and the line that the
// shell reads after it: what the program left of the typed keys.
const std::string shellReadsAfter =
    R"("$0"; s=$?; IFS= read -r line; printf '<%s:%s>' "$s" "$line")";

using std::chrono::milliseconds;
using std::chrono::seconds;
using yearcal::test::Child;
using yearcal::test::procStat;

// A terminal that wants colours.
const yearcal::test::Environment xterm{{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}};

// How to start a program on a new pseudo-terminal.
struct Setup {
  Child child{.env = xterm};
  bool nonBlocking = false;      // the terminal left O_NONBLOCK, as a crashed program may leave it
  bool unopenable = false;       // the terminal cannot be opened by its name, as another user's
  std::optional<termios> modes;  // the terminal's settings, where not a new terminal's
  unsigned short columns = 0;    // the terminal's width; 0: unknown
};

// The pid that a folder of /proc is named for, or -1 for its other entries.
pid_t pidOf(const std::string& name) {
  if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), ::isdigit)) {
    return -1;
  }
  return static_cast<pid_t>(std::stol(name));
}

// The processes of a session, as /proc lists them.
std::vector<pid_t> sessionMembers(pid_t session) {
  std::vector<pid_t> members;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const pid_t pid = pidOf(entry.path().filename());
    const auto fields = pid > 0 ? procStat(pid) : std::vector<std::string>{};
    if (fields.size() > 3 && fields[3] == std::to_string(session)) {
      members.push_back(pid);
    }
  }
  return members;
}

// A process of the session named `name` that has not ended, or -1.
pid_t liveInSession(pid_t session, const std::string& name) {
  for (const pid_t pid : sessionMembers(session)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string command;
    const auto fields = procStat(pid);
    if (std::getline(comm, command) && command == name && !fields.empty() && fields[0] != "Z") {
      return pid;
    }
  }
  return -1;
}

// Kills every process of the session, so that nothing a test started, a
// stopped job of its shell included, outlives it.
void killSession(pid_t session) {
  kill(-session, SIGKILL);
  for (const pid_t pid : sessionMembers(session)) {
    kill(pid, SIGKILL);
  }
}

// A program with its standard streams on a new pseudo-terminal, as the
// leader of a session of its own.
class TerminalRun {
 public:
  explicit TerminalRun(const Setup& setup) {
    winsize size{};
    size.ws_col = setup.columns;
    termios modes = setup.modes.value_or(termios{});
    // Root opens anything: there the program runs as nobody.
    passwd nobody{};
    passwd* found = nullptr;
    std::array<char, 4096> names{};
    const bool asNobody = setup.unopenable && geteuid() == 0 &&
                          getpwnam_r("nobody", &nobody, names.data(), names.size(), &found) == 0 &&
                          found != nullptr;
    pid_ = forkpty(&master_, nullptr, setup.modes ? &modes : nullptr, &size);
    if (pid_ == 0) {
      if (setup.nonBlocking) {
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
      }
      if (setup.unopenable) {
        fchmod(STDIN_FILENO, 0);  // nobody may open it
        if (asNobody && (setgid(nobody.pw_gid) != 0 || setuid(nobody.pw_uid) != 0)) {
          _exit(126);
        }
      }
      yearcal::test::execChild(setup.child);
    }
  }
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  TerminalRun(TerminalRun&&) = delete;
  TerminalRun& operator=(TerminalRun&&) = delete;
  ~TerminalRun() {
    // Once reaped, its pid may be another's, and so may the session's id.
    if (pid_ > 0 && !reaped_) {
      killSession(pid_);
      waitpid(pid_, nullptr, 0);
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
  // running after `limit`. What is left of its session goes first, while
  // the unreaped leader keeps the session's id from being another's.
  int reap(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      siginfo_t ended{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == pid_) {
        killSession(pid_);
        int status = 0;
        waitpid(pid_, &status, 0);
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

  // Gives the terminal a new width, as when its window is resized.
  void resize(unsigned short columns) const {
    winsize size{};
    size.ws_col = columns;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
      ADD_FAILURE() << "could not resize the terminal: " << std::strerror(errno);
    }
  }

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

// The spaces after a coloured line of `length` characters at a terminal
// `columns` wide (0: unknown): up to the calendar's 21 columns; at a
// narrower terminal, up to the end of the line's last row, and one whole
// row for an empty line.
std::size_t padding(std::size_t length, unsigned short columns) {
  if (columns == 0 || columns >= 21) {
    return length < 21 ? 21 - length : 0;
  }
  return length == 0 ? columns : (columns - length % columns) % columns;
}

// The calendar of a golden file as it follows the reply, at a terminal
// `columns` wide (0: unknown) when the reply was read: the line end of the
// question, then the lines of the golden file after it, each painted,
// padded and given back.
std::string colouredCalendar(const std::string& goldenFile, unsigned short columns,
                             bool echoed = true) {
  std::istringstream lines(yearcal::test::golden(goldenFile).substr(question.size()));
  std::string line;
  std::getline(lines, line);
  // The question's own line end: a fresh row where the terminal echoed the
  // reply's Enter, else the end of the question's row.
  const std::size_t before = echoed ? 0 : question.size();
  std::string screen =
      blueOnWhite + paintRow + std::string(padding(before, columns), ' ') + ownColours + "\r\n";
  while (std::getline(lines, line)) {
    screen.append(blueOnWhite).append(paintRow).append(line);
    screen.append(padding(line.size(), columns), ' ');
    screen.append(ownColours).append("\r\n");
  }
  return screen;
}

std::string colouredCalendar2024(unsigned short columns = 0, bool echoed = true) {
  return colouredCalendar("year2024.txt", columns, echoed);
}

// The same where the terminal did not echo the reply's line end: raw mode,
// a reply from a pipe, or one that Ctrl-D ended.
std::string unechoedCalendar2024() { return colouredCalendar2024(0, false); }

// A character as a terminal that knows only eight colours shows it.
struct Cell {
  char c;
  int fg;  // 30-37, or 0 for the terminal's own
  int bg;  // 40-47, or 0
};

// The printable characters of `screen` from `from` on, with the colours
// such a terminal gives them: it knows SGR 0, 30-37 and 40-47 and ignores
// the rest (107 among them) and every other control sequence.
std::vector<Cell> inEightColours(const std::string& screen, std::size_t from) {
  std::vector<Cell> cells;
  int fg = 0;
  int bg = 0;
  for (std::size_t i = from; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      const std::size_t end = screen.find_first_not_of("0123456789;?", i + 2);
      if (end != std::string::npos && screen[end] == 'm') {
        std::istringstream codes(screen.substr(i + 2, end - i - 2));
        std::string code;
        while (std::getline(codes, code, ';')) {
          const int n = code.empty() ? 0 : std::stoi(code);
          fg = n == 0 ? 0 : (n >= 30 && n <= 37 ? n : fg);
          bg = n == 0 ? 0 : (n >= 40 && n <= 47 ? n : bg);
        }
      }
      i = end == std::string::npos ? screen.size() : end;
    } else if (static_cast<unsigned char>(screen[i]) >= ' ') {
      cells.push_back({screen[i], fg, bg});
    }
  }
  return cells;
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

// A new folder of the tests' own, removed with all it holds when the test
// ends, however it ends.
class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("yearcal-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder(Folder&&) = delete;
  Folder& operator=(Folder&&) = delete;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Waits until the process is in `state` ('T' stopped, 'S' asleep ...). A
// traced process that stops is 't'.
bool inState(pid_t pid, char state) {
  return eventually([pid, state] {
    const auto fields = procStat(pid);
    return !fields.empty() && (fields[0][0] == state || (state == 'T' && fields[0][0] == 't'));
  });
}

// Whether the process is in one of `calls`, as /proc tells it: asleep, or
// held by a tracer.
bool inCall(pid_t pid, std::initializer_list<long> calls) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return syscall >> number && std::find(calls.begin(), calls.end(), number) != calls.end();
}

// Whether it sleeps in a read or a select, waiting for input. Held by
// strace at such a call's entry ('t'), it has not looked for input yet, and
// what is typed then makes no wait.
bool asleepInWait(pid_t pid) {
  const auto fields = procStat(pid);
  return !fields.empty() && fields[0] == "S" &&
         inCall(pid, {SYS_read,
#ifdef SYS_select
                      SYS_select,
#endif
                      SYS_pselect6});
}

bool blockedInWrite(pid_t pid) {
  return eventually([pid] { return inCall(pid, {SYS_write}); });
}

bool blockedInWait(pid_t pid) {
  return eventually([pid] { return asleepInWait(pid); });
}

// LeakSanitizer cannot work under ptrace: a sanitized program traced by
// strace leaves it out.
std::string withoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return (options != nullptr && options[0] != '\0' ? std::string(options) + ":" : "") +
         "detect_leaks=0";
}

// Whether strace can run programs here; else why not.
std::optional<std::string> straceMissing() {
  const int status = std::system("strace -qq -o /dev/null true >/dev/null 2>&1");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return std::nullopt;
  }
  return std::system("command -v strace >/dev/null 2>&1") == 0
             ? "strace may not trace here (ptrace_scope?)"
             : "strace not found";
}

// A number from /proc/PID/status, written in `base`; all ones where there
// is none.
unsigned long long statusField(pid_t pid, const std::string& name, int base = 10) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      return std::stoull(line.substr(name.size() + 1), nullptr, base);
    }
  }
  return ~0ULL;
}

// The signals that the process catches: bit n - 1 for signal n.
unsigned long long caughtSignals(pid_t pid) { return statusField(pid, "SigCgt", 16); }

// A terminal that can be opened, and a new one's settings; without one the
// tests say they were skipped, and why.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      GTEST_SKIP() << "skipped: no pseudo-terminal: " << std::strerror(errno);
    }
    tcgetattr(slave, &cooked_);
    close(master);
    close(slave);
  }

  // Raw mode as cfmakeraw leaves it, reads waiting for `vmin` bytes.
  [[nodiscard]] termios raw(cc_t vmin) const {
    termios modes = cooked_;
    cfmakeraw(&modes);
    modes.c_cc[VMIN] = vmin;
    modes.c_cc[VTIME] = 0;
    return modes;
  }

  // A new terminal's settings without these output flags.
  [[nodiscard]] termios cookedWithout(tcflag_t outputFlags) const {
    termios modes = cooked_;
    modes.c_oflag &= ~outputFlags;
    return modes;
  }

 private:
  termios cooked_{};  // as a new terminal has them: canonical, echo, LF to CR LF
};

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
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type("2024\n");
    EXPECT_TRUE(exitedWith(run.finish(), 0));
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
  for (const auto& [before, after] : {Resize{80, 15}, Resize{15, 80}}) {
    SCOPED_TRACE(std::to_string(before) + " to " + std::to_string(after) + " columns");
    TerminalRun run({.columns = before});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.resize(after);
    run.type("2024\n");
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    EXPECT_EQ(run.screen(), askedInColour + "2024\r\n" + colouredCalendar2024(after));
  }
}

TEST_F(Terminal, ABadReplyLeavesTheTerminalInItsOwnColours) {
  // Not even an empty coloured row: the line end after the reply is plain.
  for (const char* reply : {"abc\n", "99999999999\n"}) {
    SCOPED_TRACE(reply);
    TerminalRun run(
        {.child = {.env = {{"TERM", "xterm"}, {"NO_COLOR", ""}}}});  // empty NO_COLOR: colours
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type(reply);
    EXPECT_TRUE(exitedWith(run.finish(), 1));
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
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.signal(sig);
    EXPECT_TRUE(killedBy(run.finish(), sig));
    EXPECT_EQ(lastEscapeBefore(run.screen(), run.screen().size()), ownColours) << run.screen();
  }
}

TEST_F(Terminal, OutputPausedWithCtrlSStillEndsAtOnceOnSIGTERM) {
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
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
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  ASSERT_TRUE(blockedInWait(run.pid()));
  run.type("\x13");  // Ctrl-S: the terminal takes no more output
  for (int stop = 0; stop < 2; ++stop) {
    run.signal(SIGSTOP);
    ASSERT_TRUE(inState(run.pid(), 'T'));
    run.signal(SIGCONT);
    ASSERT_TRUE(blockedInWrite(run.pid())) << "no question asked again after the continue";
  }
  run.type("\x11");  // Ctrl-Q
  const std::size_t again = run.readUntil(askedAgainInColour);
  ASSERT_NE(again, std::string::npos) << run.screen();
  ASSERT_TRUE(blockedInWait(run.pid()));
  run.type("2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  EXPECT_EQ(run.screen().substr(again), askedAgainInColour + "2024\r\n" + colouredCalendar2024());
}

TEST_F(Terminal, CtrlZInAnOrphanedProcessGroupChangesNothing) {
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

TEST_F(Terminal, ANonBlockingTerminalIsWaitedFor) {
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

TEST_F(Terminal, EndsWhenTheTerminalCloses) {
  // The hang-up sends SIGHUP, and turns the terminal's reads into the end of
  // the input; when a loaded machine lets the read see that first, the run
  // ends as at any end of input.
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  const int status = run.hangUp();
  EXPECT_TRUE(killedBy(status, SIGHUP) || exitedWith(status, 1)) << status;
}

TEST_F(Terminal, SignalsTheParentIgnoredStayIgnored) {
  // As in a script that said trap '' INT HUP, or in the background of a
  // shell without job control: Ctrl-C at the question does nothing.
  TerminalRun run({.child = {.env = xterm, .ignored = {SIGINT, SIGHUP}}});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  run.type("\x03");
  run.signal(SIGHUP);
  run.type("2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
  EXPECT_NE(run.screen().find(colouredCalendar2024()), std::string::npos) << run.screen();
}

TEST_F(Terminal, ACookedTerminalsLineIsTheReply) {
  // Enter alone is no reply: a person may press it before the year. A line
  // that Ctrl-D ends, unechoed, ends the reply at once.
  struct Line {
    std::string typed;
    std::string echo;
    bool echoed;  // the reply's line end: then the line end after it pads a fresh row
  };
  const std::vector<Line> lines{
      {"\n\n   2024\n", "\r\n\r\n   2024\r\n", true},
      {"2024 abc\x04", "2024 abc", false},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.echo);
    TerminalRun run({});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type(l.typed);
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    EXPECT_EQ(run.screen(), askedInColour + l.echo + colouredCalendar2024(0, l.echoed));
  }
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
    yearcal::test::Environment env = xterm;
    env["ASAN_OPTIONS"] = withoutLeakCheck();
    TerminalRun run({.child = {.argv = {"strace", "-qq", "-o", log, YEARCAL_PROGRAM}, .env = env}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    // Typed once it waits, as a person types: else it may find the line at once.
    ASSERT_TRUE(blockedInWait(liveInSession(run.pid(), "yearcal")));
    run.type(reply);
    EXPECT_TRUE(exitedWith(run.finish(), 0));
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
  // Run by root, it runs as nobody, from a folder that nobody can reach.
  const Folder folder("unopenable");
  std::string program = YEARCAL_PROGRAM;
  if (geteuid() == 0) {
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::filesystem::copy_file(program, folder.path() / "yearcal");
    program = (folder.path() / "yearcal").string();
  }
  TerminalRun run({.child = {.argv = {program}, .env = xterm}, .unopenable = true});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos) << run.screen();
  ASSERT_TRUE(blockedInWait(run.pid()));
  std::error_code ignored;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", ignored)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ignored).string();
    EXPECT_TRUE(std::stoi(fd.path().filename()) <= 2 || target.rfind("/dev/pts/", 0) != 0)
        << fd.path() << " is " << target;
  }
  run.type("2024\n");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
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
  EXPECT_TRUE(exitedWith(run.finish(), 0));
}

TEST_F(Terminal, ColoursOnlyWhenTheUserAndTheTerminalWantThem) {
  struct Case {
    std::optional<std::string> term;
    std::optional<std::string> noColor;
    bool colours;
  };
  const std::vector<Case> cases{
      {"xterm", "1", false},
      {"dumb", std::nullopt, false},
      // TERM unset or empty names no type that escapes can be trusted to,
      // as for ls.
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"xterm", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term.value_or("(unset)") + " NO_COLOR=" + c.noColor.value_or("(unset)"));
    TerminalRun run({.child = {.env = {{"TERM", c.term}, {"NO_COLOR", c.noColor}}}});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type("2024\n");
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    const std::string calendar = c.colours ? colouredCalendar2024() : calendar2024();
    EXPECT_NE(run.screen().find(calendar), std::string::npos) << run.screen();
    EXPECT_EQ(run.screen().find('\x1b') != std::string::npos, c.colours);
  }
}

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
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type(c.typed);
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    std::string expected = askedInColour;
    expected += c.calendar ? unechoedCalendar2024()
                           : "\r\nyearcal: not a year: the reply must be a whole number\n";
    expected += c.end;
    EXPECT_EQ(run.screen(), expected);
  }
}

TEST_F(Terminal, LinesEndWithCRLFWhereTheTerminalDoesNotAddTheCR) {
  // So that the calendar does not climb down the screen as a staircase.
  struct Case {
    termios modes;
    std::optional<std::string> noColor;
    std::string echo;
  };
  const std::vector<Case> cases{
      {raw(1), std::nullopt, ""},  // no echo in raw mode
      {raw(1), "1", ""},
      {cookedWithout(ONLCR), std::nullopt, "2024\n"},
      {cookedWithout(OPOST), std::nullopt, "2024\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noColor.value_or("") + c.echo);
    TerminalRun run(
        {.child = {.env = {{"TERM", "xterm"}, {"NO_COLOR", c.noColor}}}, .modes = c.modes});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    run.type("2024\n");
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    std::string expected = c.noColor ? question : askedInColour;
    expected += c.echo;
    // Echoed without its CR, the line end leaves the cursor where the
    // question ended.
    expected += c.noColor ? calendar2024() : unechoedCalendar2024();
    EXPECT_EQ(run.screen(), expected);
  }
}

TEST_F(Terminal, InRawModeAReadThatFindsNothingIsWaitedOut) {
  // With VMIN 0 every read returns at once, with nothing until a key is
  // pressed: not the end of the input. A hang-up still ends the run, with
  // SIGHUP ignored too, instead of a loop that never ends.
  {
    TerminalRun run({.modes = raw(0)});
    ASSERT_TRUE(run.started());
    ASSERT_NE(run.readUntil(question), std::string::npos);
    ASSERT_TRUE(blockedInWait(run.pid())) << run.screen();
    run.type("2024\r");
    EXPECT_TRUE(exitedWith(run.finish(), 0));
    EXPECT_NE(run.screen().find(unechoedCalendar2024()), std::string::npos) << run.screen();
  }
  TerminalRun run({.child = {.env = xterm, .ignored = {SIGHUP}}, .modes = raw(0)});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  ASSERT_TRUE(blockedInWait(run.pid())) << run.screen();
  EXPECT_TRUE(exitedWith(run.hangUp(), 1));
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
        ASSERT_TRUE(run.started());
        ASSERT_NE(run.readUntil(question), std::string::npos);
        // With VMIN 0 the shell's read takes only what is there already.
        run.type(vmin == 0 ? "2024\rnext\n" : "2024\r");
        ASSERT_NE(run.readUntil(unechoedCalendar2024()), std::string::npos) << run.screen();
        if (vmin != 0) {
          run.type("next\n");
        }
        EXPECT_TRUE(exitedWith(run.finish(), 0));
        EXPECT_EQ(run.screen(), askedInColour + unechoedCalendar2024() + "<0:next>");
      }
    }
  }
}

TEST_F(Terminal, CatchesSIGCONTOnlyWhileItWaitsForTheReply) {
  // Once the reply is read, SIGCONT is as it was. (A sanitizer's runtime
  // catches signals of its own; those stay as they are.)
  constexpr unsigned long long sigcont = 1ULL << (SIGCONT - 1);
  TerminalRun run({});
  ASSERT_TRUE(run.started());
  ASSERT_NE(run.readUntil(question), std::string::npos);
  unsigned long long waiting = 0;
  EXPECT_TRUE(eventually([&] { return ((waiting = caughtSignals(run.pid())) & sigcont) != 0; }))
      << std::hex << waiting;
  run.type("\x13");  // Ctrl-S: the calendar's first write waits
  run.type("2024\n");
  ASSERT_TRUE(blockedInWrite(run.pid()));
  EXPECT_EQ(caughtSignals(run.pid()), waiting & ~sigcont);
  run.type("\x11");
  EXPECT_TRUE(exitedWith(run.finish(), 0));
}

// An interactive bash with job control, on its own terminal, where the
// program is started as a person would start it.
class Shell {
 public:
  explicit Shell(const std::string& folder = ".")
      : run_({.child = {.argv = {"bash", "--norc", "--noprofile", "--noediting", "-i"},
                        .env = {{"TERM", "xterm"},
                                {"NO_COLOR", std::nullopt},
                                {"PS1", prompt},
                                {"HISTFILE", ""},
                                {"LC_ALL", "C"},  // the job notices read below are in English
                                {"YEARCAL", YEARCAL_PROGRAM}}}}),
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
  [[nodiscard]] pid_t program() const { return liveInSession(run_.pid(), "yearcal"); }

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

using JobControl = PseudoTerminal;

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

TEST_F(JobControl, KeysAndSignalsThatEndTheRunLeaveThePromptInTheShellsColours) {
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
    return fields.size() > 5 && fields[0] != "T" && fields[0] != "t" && fields[2] == fields[5];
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
  const std::size_t asked = shell.waitFor(question, shell.enter("\"$YEARCAL\""));
  ASSERT_NE(asked, std::string::npos);
  ASSERT_TRUE(stopWithCtrlZ(shell, asked)) << shell.screen();
  const std::size_t again = shell.waitFor("\r\n", shell.enter("fg"));
  ASSERT_TRUE(inForeground(shell)) << shell.screen();
  ASSERT_TRUE(stopWithCtrlZ(shell, again)) << shell.screen();
  resumeAndFinish(shell);
}

// Where a stop lands while the program asks, and how the person goes on.
struct Stop {
  const char* name;
  std::string command;  // typed at the prompt: runs "$YEARCAL"
  // strace's delay of one of the program's calls, or none: "CALL:delay_...".
  // The question's write is delayed from the start, under strace; any
  // other call once the program waits, by strace attached to it.
  std::string delay;
  std::string typed;  // typed at the question before the stop
  bool ctrlZ;         // stopped with Ctrl-Z; else in the background, by the terminal
  bool bg;            // continued in the background, with bg, before fg
  int questions;      // how often the question is on the screen in the end
};

void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.name; }

const std::vector<Stop> stops{
    {"AfterAPartOfTheYear", "\"$YEARCAL\"", "", "20", true, false, 2},
    // The terminal drops the typed line, which the read was about to take.
    {"EnteringTheReadAfterTheWait", "\"$YEARCAL\"", "read:delay_enter=1500000:when=1", "2024\r",
     true, false, 2},
    {"LeavingTheFirstWait", "\"$YEARCAL\"", "pselect6:delay_exit=1500000:when=1", "2024\r", true,
     false, 2},
    // The question comes once, after fg.
    {"BeforeTheQuestionIsOut", "\"$YEARCAL\"", "write:delay_enter=1500000:when=1", "", true, false,
     1},
    // After bg nothing is written: the program reads, and the terminal stops it again.
    {"ContinuedWithBgThenFg", "\"$YEARCAL\"", "", "20", true, true, 2},
    // The terminal stops it at the question's write, before it is out.
    {"InTheBackgroundWithTostop", "stty tostop; \"$YEARCAL\" &", "", "", false, false, 1},
    // The question written in the background, the program stopped at its read.
    {"InTheBackground", "\"$YEARCAL\" &", "", "", false, false, 2},
    // Nothing is asked again where it would not be seen.
    {"OutputToAFile", "\"$YEARCAL\" > out.txt", "", "20", true, false, 0},
};

class Stops : public PseudoTerminal, public ::testing::WithParamInterface<Stop> {};

// strace attached to a program, delaying one of its calls, until it ends or
// this does.
class Tracer {
 public:
  // `program` waits for input.
  Tracer(pid_t program, const std::string& delay)
      : program_(program),
        asleepBefore_(statusField(program, "voluntary_ctxt_switches")),
        pid_(fork()) {
    if (pid_ == 0) {
      yearcal::test::execChild(
          {.argv = {"strace", "-qq", "-o", "/dev/null", "-p", std::to_string(program), "-e",
                    "trace=" + delay.substr(0, delay.find(':')), "-e", "inject=" + delay}});
    }
  }
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  Tracer(Tracer&&) = delete;
  Tracer& operator=(Tracer&&) = delete;
  ~Tracer() {
    if (!gone_) {
      kill(pid_, SIGTERM);  // strace lets go of the program
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until strace holds the program: it has stopped it, and let it go
  // back to sleep in its wait, so that what is typed now wakes it under
  // strace. Traced is not enough: strace seizes it first and stops it
  // after, and input in between is read untraced. False when it does not
  // come, and gone() when strace has given up, as where it may not attach.
  [[nodiscard]] bool attached() {
    return eventually([this] {
             if (!gone_ && waitpid(pid_, nullptr, WNOHANG) == pid_) {
               gone_ = true;
             }
             if (gone_) {
               return true;
             }
             return statusField(program_, "TracerPid") == static_cast<unsigned long long>(pid_) &&
                    statusField(program_, "voluntary_ctxt_switches") > asleepBefore_ &&
                    asleepInWait(program_);
           }) &&
           !gone_;
  }
  [[nodiscard]] bool gone() const { return gone_; }

 private:
  pid_t program_;
  unsigned long long asleepBefore_;  // the times the program went to sleep before strace came
  pid_t pid_;
  bool gone_ = false;  // strace has ended, and was reaped
};

std::size_t occurrences(const std::string& text, const std::string& part, std::size_t from) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part, from); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// After fg the question is asked once more where it is seen, and the year
// typed then is the one read.
TEST_P(Stops, AsksOnceMoreAndReadsTheYearTypedAfterFg) {
  const Stop& stop = GetParam();
  if (!stop.delay.empty()) {
    if (const auto missing = straceMissing()) {
      GTEST_SKIP() << "skipped: " << *missing;
    }
  }
  const Folder folder(std::string("stop-") + stop.name);
  Shell shell(folder.path().string());
  ASSERT_TRUE(shell.ready());
  std::string command = stop.command;
  const bool fromTheStart = stop.delay.rfind("write", 0) == 0;
  if (!stop.delay.empty()) {
    std::string run = "ASAN_OPTIONS='" + withoutLeakCheck() + "' \"$YEARCAL\"";
    if (fromTheStart) {
      // The tracer in a process group of its own, out of the job.
      run = "ASAN_OPTIONS='" + withoutLeakCheck() +
            "' strace -DD -qq -o /dev/null -e trace=" + stop.delay.substr(0, stop.delay.find(':')) +
            " -e inject=" + stop.delay + " \"$YEARCAL\"";
    }
    command.replace(command.find("\"$YEARCAL\""), 10, run);
  }
  const std::size_t start = shell.enter(command);
  ASSERT_NE(start, std::string::npos) << shell.screen();
  pid_t program = -1;
  ASSERT_TRUE(eventually([&] { return (program = shell.program()) > 0; })) << shell.screen();
  std::optional<Tracer> tracer;
  if (stop.ctrlZ) {
    if (fromTheStart) {
      ASSERT_TRUE(blockedInWrite(program));  // the question's, held back by strace
    } else {
      if (stop.questions > 0) {
        ASSERT_NE(shell.waitFor(question, start), std::string::npos) << shell.screen();
      }
      ASSERT_TRUE(blockedInWait(program));
      if (!stop.delay.empty()) {
        tracer.emplace(program, stop.delay);
        if (!tracer->attached() && tracer->gone()) {
          GTEST_SKIP() << "skipped: strace may not attach to the program (ptrace_scope?)";
        }
        ASSERT_TRUE(tracer->attached());
      }
      const std::size_t typed = shell.screen().size();
      shell.type(stop.typed);
      // Its echo, which Ctrl-Z would drop from the output still queued.
      ASSERT_NE(shell.waitFor(stop.typed.substr(0, 2), typed), std::string::npos);
      if (!stop.delay.empty()) {
        std::this_thread::sleep_for(milliseconds(300));  // into the delay of 1.5 s
      }
    }
    shell.type("\x1a");
  }
  ASSERT_TRUE(inState(program, 'T')) << shell.screen();
  // A loaded shell may see the stop before it draws its prompt, and report
  // it there; an empty command makes it report it otherwise.
  shell.enter("");
  ASSERT_NE(shell.waitFor("Stopped", start), std::string::npos) << shell.screen();
  if (stop.bg) {
    // bg's job line, then the stop at the program's read.
    const std::size_t continued = shell.waitFor("&\r\n", shell.enter("bg"));
    ASSERT_NE(continued, std::string::npos) << shell.screen();
    ASSERT_TRUE(inState(program, 'T'));
    shell.enter("");
    ASSERT_NE(shell.waitFor("Stopped", continued), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.screen().find(question, continued), std::string::npos) << shell.screen();
  }
  const std::size_t jobLine = shell.waitFor("\r\n", shell.enter("fg"));
  ASSERT_NE(jobLine, std::string::npos) << shell.screen();
  ASSERT_TRUE(inForeground(shell)) << shell.screen();
  ASSERT_TRUE(blockedInWait(program)) << shell.screen();
  if (stop.questions > 0) {
    // Right under the shell's job line: no empty row.
    const std::size_t asked = shell.waitFor(question, jobLine);
    ASSERT_NE(asked, std::string::npos) << shell.screen();
    EXPECT_GT(shell.screen().find('\n', jobLine + 2), asked) << shell.screen();
  }
  shell.type("1900\r");
  if (stop.questions > 0) {
    EXPECT_NE(shell.waitFor(colouredCalendar("year1900.txt", 0), jobLine), std::string::npos)
        << shell.screen();
  }
  EXPECT_EQ(shell.lastStatus(), "0");
  EXPECT_EQ(occurrences(shell.screen(), question, start), stop.questions) << shell.screen();
  if (stop.questions == 0) {
    std::ifstream in(folder.path() / "out.txt", std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), yearcal::test::golden("year1900.txt"));
  }
}

std::string stopName(const ::testing::TestParamInfo<Stop>& stop) { return stop.param.name; }

INSTANTIATE_TEST_SUITE_P(JobControl, Stops, ::testing::ValuesIn(stops), stopName);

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
    EXPECT_NE(shell.waitFor(prompt, after), std::string::npos) << shell.screen();
    EXPECT_EQ(shell.lastStatus(), "0");
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), yearcal::test::golden("year2024.txt"));
}

TEST_F(JobControl, NothingTypedOnTheReplysLineReachesTheShell) {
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
