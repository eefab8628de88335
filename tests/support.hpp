// Helpers shared by the tests: in-memory runs and runs of the real program.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "run.hpp"
#include "scripted_reply.hpp"
#include "string_sink.hpp"
#include "words.hpp"

namespace yearcal::test {

// What a function wrote to the output it was given.
std::string captured(const std::function<void(Output&)>& write);

// One run of the dialogue through yearcal::run, in memory.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  int writes = 0;  // calls made to the output's sink
};
// The reply read from `reader`, the output framed as `framing` says;
// `failingWrite`: the output's write of that number fails with EIO (0: none).
Outcome runOn(ReplyReader& reader, Output::Framing framing = {}, int failingWrite = 0);
// The same, with `reply` the whole input.
Outcome runWith(std::string_view reply, int failingWrite = 0);

// The contents of a golden file under tests/golden.
std::string golden(const std::string& name);

// How the real program's standard input is connected. file: a regular file
// holding the input; pipe and socket: the input is written in before the
// start, and what the program leaves is read afterwards; latePipe: a
// non-blocking pipe, empty at the start, that gets the input 200 ms later;
// silentPipe: a pipe that stays open and empty, a reply that never comes;
// nonBlockingPipe: a pipe, with the input in it and its writer gone, that
// is non-blocking; resetSocket and resetNonBlockingSocket: a socket,
// blocking or not, that its peer resets (closes with data unread) 200 ms
// after the start.
enum class Stdin {
  file,
  pipe,
  socket,
  latePipe,
  silentPipe,
  nonBlockingPipe,
  resetSocket,
  resetNonBlockingSocket,
  directory,
  closed
};

// How the real program's standard output is connected.
// captured: a pipe that the test reads to the end; fullPipe: a
// non-blocking pipe, full at the start, that the test reads from 200 ms on;
// limitedFile: a file that may grow to `room` bytes (RLIMIT_FSIZE);
// narrowPipe: a pipe with room for `room` bytes, which the test does not
// read: once the program is stuck writing more, the test takes what is in
// it without making room, and then leaves (closes its end) or sends the
// program `signalWhenStuck`.
enum class Stdout { captured, fullPipe, devFull, closed, brokenPipe, limitedFile, narrowPipe };

// A child's environment, nullopt for a variable unset.
using Environment = std::map<std::string, std::optional<std::string>>;

// What a child runs, besides its standard streams.
struct Child {
  std::vector<std::string> argv{YEARCAL_PROGRAM};
  Environment env;
  std::vector<int> ignored;  // signals ignored at the start, as after trap '' SIG
};

// In a child after fork(): SIGPIPE at its default, whatever the tests'
// own parent left, the signals `child.ignored` ignored, no core files, the
// environment changed as it says; then runs argv[0], found on PATH.
[[noreturn]] void execChild(const Child& child);

struct Launch {
  Child child;
  std::string input;
  Stdin stdinFrom = Stdin::file;
  Stdout stdoutTo = Stdout::captured;
  std::size_t room = 0;     // limitedFile and narrowPipe: how much output fits
  int signalWhenStuck = 0;  // narrowPipe: sent instead of leaving
};

struct Exit {
  bool timedOut = false;  // still running after 20 s, and killed
  bool exited = false;    // false: killed by a signal
  int code = -1;          // exit status, or the signal's number
  std::string out;
  std::string err;
  long inputConsumed = -1;  // where the program left a file on its standard input
  std::string inputLeft;    // what it left in a pipe or socket for the next reader
};

// The fields of /proc/PID/stat after the command's name: [0] is the state
// (R running, S sleeping, T stopped, Z ended ...), [2] the process group, [3]
// the session, [5] the terminal's foreground group. None once it is gone.
std::vector<std::string> procStat(pid_t pid);

// Runs a program to the end, for at most 20 s, and returns how it ended and
// what it wrote.
Exit launch(const Launch& how);

}  // namespace yearcal::test
