// The calendar's text output: gathered a line at a time and handed on whole
// at every line end, so that each line reaches its reader as soon as it is
// complete, in one write. At a terminal each write also carries its own
// colours and gives them back, so that the terminal is never left in them,
// however the process ends.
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

  // Whether each write carries the colours, or is the plain text.
  enum class Colours { none, blueOnWhite };

  Output(Sink sink, void* context, Colours colours = Colours::none) noexcept
      : sink_(sink), context_(context), colours_(colours) {}

  void write(std::string_view text);

  // `count` spaces; nothing for a count of 0 or less.
  void spaces(std::int32_t count);

  // A newline, then everything gathered is handed on. The only way to end a
  // line: written text holds no newline of its own.
  void lineEnd();

  // Hands on everything gathered so far.
  void flush();

  // The errno of the first write that failed, or 0. After a failure the
  // rest of the text is dropped.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  void hand(const char* data, std::size_t size);
  void send(const char* data, std::size_t size);

  std::array<char, 256> buffer_{};  // longer than any line of a calendar
  std::size_t size_ = 0;
  Sink sink_;
  void* context_;
  Colours colours_;
  int error_ = 0;
};

// A sink for a C stream (the context): written and flushed on every call.
bool writeToFile(void* file, const char* data, std::size_t size);

}  // namespace yearcal
