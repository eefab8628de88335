#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace yearcal {

namespace {

// Blue text on a bright white background, then the terminal's own colours.
// Before a line end, erasing to the end of the row (ESC[K) paints the rest
// of it white too, so the calendar stands on a white field.
constexpr std::string_view blueOnWhite = "\x1b[34;107m";
constexpr std::string_view ownColours = "\x1b[0m";
constexpr std::string_view restOfRowThenOwnColours = "\x1b[K\x1b[0m";

// A constant: a string_view made from a literal at run time would bring in,
// under clang, a reference to the C++ library's exception personality.
constexpr std::string_view lineFeed = "\n";

// Text coloured in one piece; anything longer goes in several writes, each
// coloured on its own.
constexpr std::size_t longestColouredPiece = 256;

}  // namespace

void Output::send(const char* data, std::size_t size) {
  errno = 0;
  if (!sink_(context_, data, size)) {
    error_ = errno != 0 ? errno : EIO;
  }
}

void Output::hand(const char* data, std::size_t size) {
  if (error_ != 0 || size == 0) {
    return;
  }
  if (colours_ == Colours::none) {
    send(data, size);
    return;
  }
  // Colours on, the text, colours off: all in the one write, so that no
  // ending of the process can fall between setting them and giving them back.
  std::array<char, blueOnWhite.size() + longestColouredPiece + restOfRowThenOwnColours.size() + 1>
      framed{};
  while (size > 0 && error_ == 0) {
    const std::size_t n = std::min(size, longestColouredPiece);
    const bool endsLine = n == size && data[n - 1] == '\n';
    const std::string_view text{data, endsLine ? n - 1 : n};
    const std::string_view close = endsLine ? restOfRowThenOwnColours : ownColours;
    char* at = framed.data();
    at = std::copy(blueOnWhite.begin(), blueOnWhite.end(), at);
    at = std::copy(text.begin(), text.end(), at);
    at = std::copy(close.begin(), close.end(), at);
    if (endsLine) {
      *at++ = '\n';
    }
    send(framed.data(), static_cast<std::size_t>(at - framed.data()));
    data += n;
    size -= n;
  }
}

void Output::write(std::string_view text) {
  if (text.size() > buffer_.size() - size_) {
    flush();
    if (text.size() > buffer_.size()) {
      hand(text.data(), text.size());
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
  write(lineFeed);
  flush();
}

void Output::flush() {
  hand(buffer_.data(), size_);
  size_ = 0;
}

bool writeToFile(void* file, const char* data, std::size_t size) {
  auto* f = static_cast<std::FILE*>(file);
  return std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
}

}  // namespace yearcal
