#include "calendar.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>

namespace yearcal {

namespace {

// Month names, January first.
constexpr std::array<std::string_view, monthsInYear> monthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Weekday initials from Sunday, each over the units digit of its column.
constexpr std::string_view weekdayRow = " S  M  T  W  T  F  S";

// The rule under the initials, as long as they are.
constexpr std::string_view rule = "____________________";

static_assert(weekdayRow.size() == daysInWeek * cellWidth - 1);
static_assert(rule.size() == weekdayRow.size());

// Spaces before a month's name.
constexpr std::int32_t monthNameIndent = 7;

// Forty spaces: enough for the longest indentation (6 cells) in one write.
constexpr std::string_view spaces = "                                        ";

void write(std::FILE* out, std::string_view text) { std::fwrite(text.data(), 1, text.size(), out); }

// One day cell: the number right-aligned in width 2, then a space. Written by
// hand: this runs for every day of the year, and a month's days never need
// more than two digits (larger numbers simply widen the cell).
void writeCell(std::FILE* out, std::int32_t day) {
  std::array<char, 12> cell{};
  char* end = cell.data();
  if (day < 10) {
    *end++ = ' ';
  }
  end = std::to_chars(end, cell.data() + cell.size() - 1, day).ptr;
  *end++ = ' ';
  std::fwrite(cell.data(), 1, static_cast<std::size_t>(end - cell.data()), out);
}

}  // namespace

void lineEnd(std::FILE* out) {
  std::fputc('\n', out);
  std::fflush(out);
}

void skip(std::FILE* out, std::int32_t count) {
  while (count > 0) {
    const auto chunk = std::min(static_cast<std::size_t>(count), spaces.size());
    write(out, spaces.substr(0, chunk));
    count -= static_cast<std::int32_t>(chunk);
  }
}

void skipToDay(std::FILE* out, std::int32_t weekday) {
  // Saturate rather than overflow for counters no month can have.
  constexpr std::int32_t widest = std::numeric_limits<std::int32_t>::max() / cellWidth;
  skip(out, weekday > widest ? std::numeric_limits<std::int32_t>::max() : weekday * cellWidth);
}

void printHeader(std::FILE* out, std::int32_t month) {
  if (month < 1 || month > monthsInYear) {
    disaster();
  }
  skip(out, monthNameIndent);
  write(out, monthNames[static_cast<std::size_t>(month - 1)]);
  lineEnd(out);
  write(out, weekdayRow);
  lineEnd(out);
  write(out, rule);
  lineEnd(out);
}

void printMonth(std::FILE* out, std::int32_t days, std::int32_t& counter) {
  skipToDay(out, counter);
  for (std::int32_t day = 1; day <= days; ++day) {
    writeCell(out, day);
    if (counter == saturday) {
      lineEnd(out);
      counter = sunday;
    } else {
      ++counter;
    }
  }
}

}  // namespace yearcal
