// The fixture of the tests at a pseudo-terminal: a terminal that can be
// opened, and a new one's settings; without one the tests say they were
// skipped, and why. And the checks that start and end their runs.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pty.hpp"
#include "words.hpp"

namespace yearcal::test {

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

// Runs the program given as $0, then shows its status and the line that the
// shell reads after it: what the program left of the typed keys.
inline const std::string shellReadsAfter =
    R"("$0"; s=$?; IFS= read -r line; printf '<%s:%s>' "$s" "$line")";

// The program started, and its question on the screen.
inline ::testing::AssertionResult asksTheQuestion(TerminalRun& run) {
  if (!run.started()) {
    return ::testing::AssertionFailure() << "the program did not start";
  }
  if (run.readUntil(question) == std::string::npos) {
    return ::testing::AssertionFailure() << "no question on the screen: " << run.screen();
  }
  return ::testing::AssertionSuccess();
}

// The program ended with exit status `code`, once it has written all it had.
inline ::testing::AssertionResult endsWith(TerminalRun& run, int code) {
  const int status = run.finish();
  if (exitedWith(status, code)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "wait status " << status << ", not exit status " << code
                                       << "; the screen: " << run.screen();
}

// The program that a run's shell started, once it has; -1 after 10 s.
inline pid_t programOf(const TerminalRun& run) {
  pid_t program = -1;
  static_cast<void>(
      eventually([&] { return (program = liveInSession(run.pid(), "yearcal")) > 0; }));
  return program;
}

}  // namespace yearcal::test
