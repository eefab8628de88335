// The program's own words, written once for every test that holds it to
// them.
#pragma once

#include <string>
#include <string_view>

namespace yearcal::test {

// Asked with no line end; the reply's line end follows.
inline const std::string question = "What year do you want a calendar for? ";
// The question and its line end, all that standard output holds after a
// bad reply, and how a calendar begins in a pipe or a file.
inline const std::string questionLine = question + "\n";
inline constexpr std::string_view notAYear =
    "yearcal: not a year: the reply must be a whole number\n";
inline constexpr std::string_view outOfRange =
    "yearcal: year out of range: use -2147483648 to 2147483647\n";

}  // namespace yearcal::test
