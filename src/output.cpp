#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace yearcal {

void Output::hand(const char* data, std::size_t size) {
  if (error_ != 0 || size == 0) {
    return;
  }
  errno = 0;
  if (!sink_(context_, data, size)) {
    error_ = errno != 0 ? errno : EIO;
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
  write("\n");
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

bool appendToString(void* text, const char* data, std::size_t size) {
  static_cast<std::string*>(text)->append(data, size);
  return true;
}

}  // namespace yearcal
