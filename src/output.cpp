#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace yearcal {

namespace {

// Blue text on a white background: 47 for a terminal that knows only eight
// colours, then 107, bright white, for those that know more. Then the
// terminal's own colours.
constexpr std::string_view blueOnWhite = "\x1b[34;47;107m";
constexpr std::string_view ownColours = "\x1b[0m";
// Paints the row white from the cursor on. Sent while the cursor is still at
// the line's start: sent after a text that reaches the terminal's last
// column, it would erase the last character.
constexpr std::string_view paintRow = "\x1b[K";

constexpr std::string_view newline = "\n";
constexpr std::string_view returnNewline = "\r\n";
constexpr std::string_view carriageReturn = "\r";

// The longest write: a fresh row, then a whole line, coloured and padded.
constexpr std::size_t longestWrite = returnNewline.size() + blueOnWhite.size() + paintRow.size() +
                                     2 * Output::capacity + ownColours.size() +
                                     returnNewline.size();

char* append(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

}  // namespace

Output::Output(Sink sink, void* context, Framing framing) noexcept
    : sink_(sink), context_(context), framing_(framing), newline_(newline) {}

void Output::send(const char* data, std::size_t size) {
  if (error_ != 0 || size == 0) {
    return;
  }
  errno = 0;
  if (!sink_(context_, data, size)) {
    error_ = errno != 0 ? errno : EIO;
  }
}

void Output::handPieces(std::string_view text) {
  if (framing_.colours == Colours::none) {
    send(text.data(), text.size());
    handed_ += text.size();
    return;
  }
  // Colours on, the text, colours off: all in the one write, so that no
  // ending of the process can fall between setting them and giving them back.
  std::array<char, longestWrite> framed{};
  while (!text.empty()) {
    const std::string_view piece = text.substr(0, capacity);
    char* at = append(framed.data(), blueOnWhite);
    at = append(at, piece);
    at = append(at, ownColours);
    send(framed.data(), static_cast<std::size_t>(at - framed.data()));
    handed_ += piece.size();
    text.remove_prefix(piece.size());
  }
}

void Output::write(std::string_view text) {
  if (text.size() > capacity - size_) {
    flush();
    if (text.size() > capacity) {
      handPieces(text);
      return;
    }
  }
  std::memcpy(buffer_.data() + size_, text.data(), text.size());
  size_ += text.size();
}

void Output::spaces(std::int32_t count) {
  // Enough for the widest indentation of a month (6 cells) in one go.
  constexpr std::string_view blanks = "                        ";
  while (count > 0) {
    const auto n = std::min(static_cast<std::size_t>(count), blanks.size());
    write(blanks.substr(0, n));
    count -= static_cast<std::int32_t>(n);
  }
}

void Output::lineEnd() {
  if (framing_.colours == Colours::none) {
    std::copy(newline_.begin(), newline_.end(), buffer_.data() + size_);
    send(buffer_.data(), size_ + newline_.size());
  } else {
    // The row painted first, then the text and the padding to the field's
    // width, colours off, and the line end in the terminal's own colours.
    // A longer line is padded only where it wraps: to the end of its last
    // row. One that fills that row exactly leaves the cursor waiting to
    // wrap, and CR LF then moves down just one row.
    const std::size_t line = handed_ + size_ - rowStart_;
    const auto field = static_cast<std::size_t>(fieldWidth_);
    const std::size_t padding =
        line <= field ? field - line : (wraps_ ? (field - line % field) % field : 0);
    std::array<char, longestWrite> framed{};
    char* at = append(framed.data(), leadOf(lead_));
    at = append(at, blueOnWhite);
    at = append(at, paintRow);
    at = append(at, {buffer_.data(), size_});
    at = std::fill_n(at, padding, ' ');
    at = append(at, ownColours);
    at = append(at, newline_);
    send(framed.data(), static_cast<std::size_t>(at - framed.data()));
  }
  size_ = 0;
  handed_ = 0;
  rowStart_ = 0;
  lead_ = Lead::nothing;
}

void Output::plainLineEnd() {
  flush();
  send(newline_.data(), newline_.size());
  handed_ = 0;
  rowStart_ = 0;
  lead_ = Lead::nothing;
}

void Output::followTerminal() {
  if (framing_.display == nullptr || !framing_.display(display_)) {
    return;  // as it was
  }
  // LF alone where the terminal shows it as CR LF; CR LF where it shows
  // LF as it is, unless OCRNL would show that CR as another LF: then no
  // character takes the cursor back to the row's start.
  const bool lfAlone = display_.opost && (display_.onlcr || display_.ocrnl);
  newline_ = lfAlone ? newline : returnNewline;
}

void Output::returnToRowStart() {
  followTerminal();
  if (returns()) {
    write(carriageReturn);
  }
  atRowStart();
}

void Output::sizeField(std::int32_t width) {
  if (framing_.colours == Colours::none) {
    return;  // plain text is never padded
  }
  constexpr auto widest = static_cast<std::int32_t>(capacity);  // the padding fits one write
  width = width < 0 ? 0 : (width > widest ? widest : width);
  const std::int32_t columns = display_.columns;
  wraps_ = columns > 0 && columns < width;
  fieldWidth_ = wraps_ ? columns : width;
}

bool Output::returns() const noexcept { return !(display_.opost && display_.ocrnl); }

std::string_view Output::leadOf(Lead lead) const noexcept {
  switch (lead) {
    case Lead::rowStart:
      // Where a CR is shown as LF, an LF that is shown as CR LF starts a
      // fresh row instead.
      if (returns()) {
        return carriageReturn;
      }
      return display_.onlcr ? newline_ : std::string_view{};
    case Lead::freshRow:
      return newline_;
    case Lead::nothing:
      break;
  }
  return {};
}

void Output::flush() {
  handPieces({buffer_.data(), size_});
  size_ = 0;
}

bool writeToFile(void* file, const char* data, std::size_t size) {
  auto* f = static_cast<std::FILE*>(file);
  return std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
}

}  // namespace yearcal
