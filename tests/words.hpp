// The program's own words and escapes, written once for every test that
// holds it to them.
#pragma once

#include <string>
#include <string_view>

namespace yearcal::test {

// Asked with no line end; the reply's line end follows.
inline const std::string question = "What year do you want a calendar for? ";
// The question and its line end, all that standard output holds after a
// bad reply, and how a calendar begins in a pipe or a file.
inline const std::string questionLine = question + "\n";
// The escape sequences of a terminal's output: blue text on a white
// background (eight colours, then bright white), the terminal's own colours
// back, and the row painted from the cursor on.
inline const std::string blueOnWhite = "\x1b[34;47;107m";
inline const std::string ownColours = "\x1b[0m";
inline const std::string paintRow = "\x1b[K";

inline constexpr std::string_view notAYear =
    "yearcal: not a year: the reply must be a whole number\n";
inline constexpr std::string_view outOfRange =
    "yearcal: year out of range: use -2147483648 to 2147483647\n";

}  // namespace yearcal::test
