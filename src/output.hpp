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

  // How the text is framed for the terminal that shows it.
  struct Framing {
    Colours colours = Colours::none;
    // The terminal's width in columns at this moment, 0 when unknown, as
    // sizeField() asks it. None: unknown.
    std::int32_t (*terminalWidth)() = nullptr;
    // Lines end with CR LF: the terminal does not turn LF into CR LF.
    bool carriageReturn = false;
  };

  Output(Sink sink, void* context) noexcept : Output(sink, context, Framing{}) {}
  Output(Sink sink, void* context, Framing framing) noexcept;

  void write(std::string_view text);

  // `count` spaces; nothing for a count of 0 or less.
  void spaces(std::int32_t count);

  // A line end, then everything gathered is handed on in one write. The
  // only way to end a line: written text holds no newline of its own.
  void lineEnd();

  // A line end in no colours and without padding, after what was gathered.
  void plainLineEnd();

  // Sizes the coloured field for lines up to `width` columns long, at the
  // terminal's width of this moment, so that the field is a rectangle even
  // where erasing a row does not colour it. At a terminal that is as wide
  // or wider, or of unknown width, shorter lines are padded to `width`.
  // At a narrower one, every line is padded to fill each row it covers, an
  // empty line to one row: a line that wraps would otherwise leave the
  // rest of its last row dark. Until then, and in plain text, no padding.
  void sizeField(std::int32_t width);

  // The cursor is at the start of a row from here on: the terminal ended
  // the open line itself, as it does when it echoes the Enter of a reply,
  // or a carriage return was just written. The next line end pads the row
  // from here, not the rest of the open line's last one. (Not after a reply
  // that Ctrl-D ended: then the cursor is still on the question's row.)
  void atRowStart() noexcept { rowStart_ = handed_ + size_; }

  // The cursor went back to the start of the open line's first row, over
  // its text, as a carriage return that the terminal echoed leaves it. The
  // next line end, where it paints, first starts a fresh row below, so that
  // the text stays, and pads that row whole.
  void atFirstRowStart() noexcept {
    atRowStart();
    freshRow_ = true;
  }

  // Hands on everything gathered so far; the line stays open.
  void flush();

  // The errno of the first write that failed, or 0. After a failure the
  // rest of the text is dropped.
  [[nodiscard]] int error() const noexcept { return error_; }

  // The longest text gathered for one write.
  static constexpr std::size_t capacity = 256;  // longer than any line of a calendar

 private:
  void handPieces(std::string_view text);
  void send(const char* data, std::size_t size);

  std::array<char, capacity + 2> buffer_{};  // and room for CR LF
  std::size_t size_ = 0;
  std::size_t handed_ = 0;    // characters of the open line handed on before buffer_
  std::size_t rowStart_ = 0;  // where in the open line its current row starts
  Sink sink_;
  void* context_;
  Framing framing_;
  std::int32_t fieldWidth_ = 0;
  bool wraps_ = false;     // the terminal is narrower than the lines: fieldWidth_ is its width
  bool freshRow_ = false;  // the next painted line end starts a fresh row first
  std::string_view newline_;
  int error_ = 0;
};

// A sink for a C stream (the context): written and flushed on every call.
bool writeToFile(void* file, const char* data, std::size_t size);

}  // namespace yearcal
