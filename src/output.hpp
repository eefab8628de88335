// The calendar's text output: gathered a line at a time and handed on whole
// at every line end, so that each line reaches its reader as soon as it is
// complete, in one write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace yearcal {

class Output {
 public:
  // Hands `size` bytes on to where the text goes. Returns false, with errno
  // saying why, when they could not all be written.
  using Sink = bool (*)(void* context, const char* data, std::size_t size);

  Output(Sink sink, void* context) noexcept : sink_(sink), context_(context) {}

  void write(std::string_view text);

  // `count` spaces; nothing for a count of 0 or less.
  void spaces(std::int32_t count);

  // A newline, then everything gathered is handed on.
  void lineEnd();

  // Hands on everything gathered so far.
  void flush();

  // The errno of the first write that failed, or 0. After a failure the
  // rest of the text is dropped.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  void hand(const char* data, std::size_t size);

  std::array<char, 256> buffer_{};  // longer than any line of a calendar
  std::size_t size_ = 0;
  Sink sink_;
  void* context_;
  int error_ = 0;
};

// A sink for a C stream (the context): written and flushed on every call.
bool writeToFile(void* file, const char* data, std::size_t size);

// A sink that appends to a std::string (the context).
bool appendToString(void* text, const char* data, std::size_t size);

}  // namespace yearcal
