// What /proc says of a running process: its state, the system call it is
// in, and its status fields. The one home of "asleep in a wait", for the
// tests in C++ and, through yearcal_procstate, for the scripts.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace yearcal::test {

// The fields of /proc/PID/stat after the command's name: [0] is the state
// (R running, S sleeping, T stopped, t stopped by a tracer, Z ended ...),
// [2] the process group, [3] the session, [5] the terminal's foreground
// group. None once it is gone.
std::vector<std::string> procStat(pid_t pid);

// A number from /proc/PID/status, written in `base`; all ones where there
// is none.
unsigned long long statusField(pid_t pid, const std::string& name, int base = 10);

// The signals that the process catches: bit n - 1 for signal n.
unsigned long long caughtSignals(pid_t pid);

// Whether the process is in one of `calls` (the platform's SYS_ numbers),
// as /proc/PID/syscall tells it: asleep in it, or held there by a tracer.
bool inCall(pid_t pid, std::initializer_list<long> calls);

// Whether it sleeps waiting for input: in a read or a select. Held by a
// tracer at such a call's entry ('t'), it has not looked for input yet,
// and what is typed then makes no wait.
bool asleepInWait(pid_t pid);

// Whether it sleeps in a read of descriptor `fd` itself, not in a select
// nor in a read of another descriptor.
bool asleepReading(pid_t pid, int fd);

// Whether it is in a write: asleep there, as when the terminal takes no
// more output, or held at its entry by a tracer.
bool inWrite(pid_t pid);

// Whether its output waits: in a write, or, where standard output does
// not block, asleep in a poll for room.
bool waitingToWrite(pid_t pid);

}  // namespace yearcal::test
