// yearcal_procstate PID: whether the process sleeps waiting for input, for
// the scripts, which so share the tests' own definition of it (and the
// platform's system call numbers). Exits with 0 when it does, 1 when it
// does not, and 3 when it is gone.
#include <cstdio>
#include <cstdlib>

#include "procstate.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: yearcal_procstate PID\n", stderr);
    return 2;
  }
  const auto pid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
  if (pid <= 0 || yearcal::test::procStat(pid).empty()) {
    return 3;
  }
  return yearcal::test::asleepInWait(pid) ? 0 : 1;
}
