// Helpers shared by the tests: in-memory runs and runs of the real program.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"

namespace yearcal::test {

// What a function wrote to the output it was given.
std::string captured(const std::function<void(Output&)>& write);

// One run of the dialogue through yearcal::run, in memory.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};
Outcome runWith(std::string_view reply);

// The contents of a golden file under tests/golden.
std::string golden(const std::string& name);

// How the real program's standard output is connected.
// captured: a pipe that the test reads to the end.
enum class Stdout { captured, devFull, closed, brokenPipe };

struct Launch {
  std::string program = YEARCAL_PROGRAM;
  std::vector<std::string> args;
  std::string input;
  Stdout stdoutTo = Stdout::captured;
  std::map<std::string, std::optional<std::string>> env;  // nullopt: unset
};

struct Exit {
  bool exited = false;  // false: killed by a signal
  int code = -1;        // exit status, or the signal's number
  std::string out;
  std::string err;
  long inputConsumed = -1;  // where the program left its standard input
};

// Runs a program to the end and returns how it ended and what it wrote.
Exit launch(const Launch& how);

}  // namespace yearcal::test
