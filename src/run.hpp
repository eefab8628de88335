// The dialogue of one run: the question, the reply and the year's calendar.
#pragma once

#include <cstdio>

#include "output.hpp"

namespace yearcal {

// Exit statuses.
inline constexpr int exitOk = 0;       // the calendar was written
inline constexpr int exitFailure = 1;  // the reply was no usable year, or output was lost
// disaster() exits with -1, which a shell sees as 255.

// Asks for a year on `out`, reads the reply from `in` and writes the year's
// calendar to `out`. Problems go to `err` as one "yearcal: ..." line each.
// Returns the exit status.
[[nodiscard]] int run(std::FILE* in, Output& out, std::FILE* err);

}  // namespace yearcal
