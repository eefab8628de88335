// An Output sink that appends to a std::string (the context): for the tests
// and the fuzzer, kept out of the program, which needs no std::string.
#pragma once

#include <cstddef>
#include <string>

namespace yearcal::test {

inline bool appendToString(void* text, const char* data, std::size_t size) {
  static_cast<std::string*>(text)->append(data, size);
  return true;
}

}  // namespace yearcal::test
