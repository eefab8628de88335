// The program at a terminal: colours on, and always handed back.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const std::string blueOnWhite = "\x1b[34;107m";
const std::string ownColours = "\x1b[0m";
const std::string question = "What year do you want a calendar for? ";

// A run of the program with its standard streams on a new pseudo-terminal.
class TerminalRun {
 public:
  TerminalRun(const char* term, const char* noColor)
      : pid_(forkpty(&master_, nullptr, nullptr, nullptr)) {
    if (pid_ == 0) {
      setenv("TERM", term, 1);
      if (noColor != nullptr) {
        setenv("NO_COLOR", noColor, 1);
      } else {
        unsetenv("NO_COLOR");
      }
      execl(YEARCAL_PROGRAM, YEARCAL_PROGRAM, static_cast<char*>(nullptr));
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
    close(master_);
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }

  void type(const std::string& keys) const {
    static_cast<void>(write(master_, keys.data(), keys.size()));
  }

  // Reads until `text` has been seen, the terminal closes or 10 s pass.
  bool readUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome()) {
        return false;
      }
    }
    return true;
  }

  // Reads to the end and returns the wait status.
  int finish() {
    while (readSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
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

TEST(Terminal, SetsColoursBeforeTheQuestionAndRestoresThemAtTheEnd) {
  TerminalRun run("xterm", nullptr);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil(question));
  EXPECT_EQ(run.screen().rfind(blueOnWhite + question, 0), 0U) << run.screen();
  run.type("2024\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(run.screen().find("28 29 30 31"), std::string::npos);
  // The terminal maps each line end to CR LF; the reset comes after the last.
  const std::string& s = run.screen();
  ASSERT_GE(s.size(), ownColours.size());
  EXPECT_EQ(s.substr(s.size() - ownColours.size()), ownColours);
  EXPECT_EQ(s.find(ownColours), s.size() - ownColours.size());
}

TEST(Terminal, RestoresColoursAfterABadReply) {
  TerminalRun run("xterm", "");  // an empty NO_COLOR does not count
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.readUntil(question));
  run.type("abc\n");
  const int status = run.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(run.screen().rfind(blueOnWhite, 0), 0U);
  EXPECT_NE(run.screen().find("yearcal: not a year"), std::string::npos);
  EXPECT_NE(run.screen().find(ownColours), std::string::npos);
}

TEST(Terminal, RestoresColoursWhenInterruptedAtTheQuestion) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    TerminalRun run("xterm", nullptr);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil(question));
    run.signal(sig);
    const int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    const std::string& s = run.screen();
    EXPECT_NE(s.find(ownColours, s.find(question)), std::string::npos) << s;
  }
}

TEST(Terminal, NoColoursWhenTheUserOrTheTerminalSaysNo) {
  for (const auto& [term, noColor] : {std::pair{"xterm", "1"}, std::pair{"dumb", ""}}) {
    SCOPED_TRACE(term);
    TerminalRun run(term, noColor);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.readUntil(question));
    run.type("2024\n");
    run.finish();
    EXPECT_EQ(run.screen().find('\x1b'), std::string::npos);
    EXPECT_EQ(run.screen().rfind(question, 0), 0U);
  }
}

}  // namespace
