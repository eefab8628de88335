// The every-year check's loop: the program's leap flag and weekday of 1
// January of each year of a 400-year block against the model's, in a file
// of its own, so that it alone is optimised and built for wide vectors.
#pragma once

#include <array>
#include <cstdint>

namespace yearcal::test {

// The model over the 400 years of a block that starts at a multiple of 400,
// for each weekday of its first 1 January. The days between two dates of a
// block depend only on the leap years in between, which divisibility by 4,
// 100 and 400 decides, so every such block has the same pattern.
constexpr std::int64_t blockYears = 400;
struct Block {
  std::array<std::int32_t, blockYears> weekday{};
  std::array<std::int32_t, blockYears> leap{};
};

// Compares the years lo..hi, all in the block that starts at blockStart,
// with the model; returns how many differ. This is the loop that runs
// 4294967296 times.
std::uint32_t compare(const Block& block, std::int64_t blockStart, std::int64_t lo,
                      std::int64_t hi);

}  // namespace yearcal::test
