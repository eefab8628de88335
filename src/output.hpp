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

  // How a terminal shows what is written, at one moment, as its width and
  // its output flags say.
  struct Display {
    std::int32_t columns = 0;  // its width; 0: unknown
    bool opost = true;         // the flags below apply
    bool onlcr = true;         // LF is shown as CR LF
    bool ocrnl = false;        // CR is shown as LF
  };

  // How the text is framed for the terminal that shows it.
  struct Framing {
    Colours colours = Colours::none;
    // The terminal's display at this moment, into the argument, as
    // followTerminal() asks it; false when it cannot be read. None: not a
    // terminal, whose lines end with LF.
    bool (*display)(Display&) = nullptr;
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

  // Asks the terminal how it shows lines now, for every line end from here
  // on, and its width, which sizeField() sizes to: another program may have
  // changed them since we started. Until then, and where there is no
  // terminal, lines end with LF.
  void followTerminal();

  // Sizes the coloured field for lines up to `width` columns long, at the
  // width that followTerminal() found, so that the field is a rectangle
  // even where erasing a row does not colour it. At a terminal that is as
  // wide or wider, or of unknown width, shorter lines are padded to
  // `width`. At a narrower one, every line is padded to fill each row it
  // covers, an empty line to one row: a line that wraps would otherwise
  // leave the rest of its last row dark. Until then, and in plain text, no
  // padding.
  void sizeField(std::int32_t width);

  // Back to the start of the open line's row, where a question is asked
  // again: a CR, unless the terminal shows a CR as LF, which would leave a
  // row empty above it. The line goes on from there.
  void returnToRowStart();

  // Where the terminal's echo of what was typed left the cursor, which the
  // next line end pads from, when it paints:
  // - `columns` further along the open line's row, as if written;
  void echoed(std::int32_t columns) noexcept {
    handed_ += static_cast<std::size_t>(columns > 0 ? columns : 0);
  }
  // - at the start of a row below, as the echo of Enter leaves it: the
  //   row is padded from there, not the rest of the open line's last one;
  void atRowStart() noexcept { rowStart_ = handed_ + size_; }
  // - on the row below the open line's, short of its end, as an LF echoed
  //   without CR leaves it: back to its start first, so that it is painted
  //   whole (a fresh row where CR is shown as LF; from where it is, where
  //   LF is shown as LF too: no character goes back);
  void belowTheLine() noexcept {
    atRowStart();
    lead_ = Lead::rowStart;
  }
  // - over the open line's text, or where is not known: a fresh row first,
  //   in the terminal's own colours, so that the text stays, and that row
  //   padded whole.
  void overTheLine() noexcept {
    atRowStart();
    lead_ = Lead::freshRow;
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
  // A CR takes the cursor back to the row's start: it is not shown as LF.
  [[nodiscard]] bool returns() const noexcept;

  std::array<char, capacity + 2> buffer_{};  // and room for CR LF
  std::size_t size_ = 0;
  std::size_t handed_ = 0;    // characters of the open line handed on before buffer_
  std::size_t rowStart_ = 0;  // where in the open line its current row starts
  Sink sink_;
  void* context_;
  Framing framing_;
  Display display_;
  std::int32_t fieldWidth_ = 0;
  bool wraps_ = false;  // the terminal is narrower than the lines: fieldWidth_ is its width
  std::string_view newline_;
  // What the next painted line end writes first, in the terminal's own
  // colours, to reach the start of a row of its own.
  enum class Lead { nothing, rowStart, freshRow };
  Lead lead_ = Lead::nothing;
  int error_ = 0;

  [[nodiscard]] std::string_view leadOf(Lead lead) const noexcept;
};

// A sink for a C stream (the context): written and flushed on every call.
bool writeToFile(void* file, const char* data, std::size_t size);

}  // namespace yearcal
