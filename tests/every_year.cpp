#include <cstddef>
#include <cstdint>
#include <span>

#include "calendar.hpp"
#include "every_year.hpp"

namespace yearcal::test {

namespace {

// The loop is built for any processor of the architecture and, on x86-64,
// again for AVX2 and for AVX-512; at start-up the widest that the
// processor has is chosen. So one binary runs on every x86-64 machine at
// about the speed of one built for the machine it runs on. The choice is an
// ifunc, which ELF has and Mach-O and PE do not. Its clones are made only
// where its first declaration carries the attribute, and called only from
// this file: compare() is the plain function for the others.
#if defined(__x86_64__) && defined(__ELF__)
#define YEARCAL_WIDEST_VECTORS __attribute__((target_clones("default", "avx2", "avx512f")))
#else
#define YEARCAL_WIDEST_VECTORS
#endif

// Plain enough for the compiler to vectorise.
YEARCAL_WIDEST_VECTORS std::uint32_t compareYears(const Block& block, std::int64_t blockStart,
                                                  std::int64_t lo, std::int64_t hi) {
  // 32-bit counts, and the tables as plain runs of memory, so that the
  // vectors hold 32-bit lanes and load the tables whole. Indexed through
  // data(): subspan has checked the bounds once, and operator[]'s check in
  // every turn, where the C++ library's assertions are on (as distributions
  // build), would keep the loop from being vectorised.
  const auto from = static_cast<std::size_t>(lo - blockStart);
  const auto count = static_cast<std::uint32_t>(hi - lo + 1);
  const std::int32_t* const weekday = std::span{block.weekday}.subspan(from, count).data();
  const std::int32_t* const leap = std::span{block.leap}.subspan(from, count).data();
  const auto first = static_cast<std::uint32_t>(lo);  // modulo 2^32
  std::uint32_t differ = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto year = static_cast<std::int32_t>(first + i);
    const auto weekdayDiffers =
        static_cast<std::uint32_t>(yearcal::firstDayofnewyearMonth(year) != weekday[i]);
    const auto leapDiffers =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(yearcal::isLeapYear(year)) != leap[i]);
    differ += weekdayDiffers | leapDiffers;
  }
  return differ;
}

}  // namespace

std::uint32_t compare(const Block& block, std::int64_t blockStart, std::int64_t lo,
                      std::int64_t hi) {
  return compareYears(block, blockStart, lo, hi);
}

}  // namespace yearcal::test
