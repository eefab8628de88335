// The fixture of the tests at a pseudo-terminal: a terminal that can be
// opened, and a new one's settings; without one the tests say they were
// skipped, and why.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace yearcal::test
