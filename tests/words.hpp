// The program's own words, written once for every test that holds it to
// them.
#pragma once

#include <string_view>

namespace yearcal::test {

// Asked with no line end; the reply's line end follows.
inline constexpr std::string_view question = "What year do you want a calendar for? ";
inline constexpr std::string_view notAYear =
    "yearcal: not a year: the reply must be a whole number\n";
inline constexpr std::string_view outOfRange =
    "yearcal: year out of range: use -2147483648 to 2147483647\n";

}  // namespace yearcal::test
