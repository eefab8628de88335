#include "layout.hpp"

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

static_assert(weekdayRow.size() == calendarWidth - 1);
static_assert(rule.size() == weekdayRow.size());

// Spaces before a month's name.
constexpr std::int32_t monthNameIndent = 7;

// Spaces before the year on the title line.
constexpr std::int32_t titleIndent = 9;

// One day cell: the number right-aligned in width 2, then a space. A number
// too long for the field widens its cell, as a field width does.
void writeCell(Output& out, std::int32_t day) {
  if (day >= 0 && day < 100) {
    // The common case, by hand: this runs for every day of the year.
    const std::array<char, cellWidth> cell{day < 10 ? ' ' : static_cast<char>('0' + day / 10),
                                           static_cast<char>('0' + day % 10), ' '};
    out.write({cell.data(), cell.size()});
    return;
  }
  std::array<char, 12> cell{};
  char* end = std::to_chars(cell.data(), cell.data() + cell.size() - 1, day).ptr;
  *end++ = ' ';
  out.write({cell.data(), static_cast<std::size_t>(end - cell.data())});
}

// The year in decimal, a hyphen-minus before a negative one.
void printTitle(Output& out, std::int32_t year) {
  skip(out, titleIndent);
  std::array<char, 16> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), year);
  out.write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
  lineEnd(out);
}

}  // namespace

void lineEnd(Output& out) { out.lineEnd(); }

void skip(Output& out, std::int32_t count) { out.spaces(count); }

void skipToDay(Output& out, std::int32_t weekday) {
  // Saturate rather than overflow for counters no month can have.
  constexpr std::int32_t widest = std::numeric_limits<std::int32_t>::max() / cellWidth;
  skip(out, weekday > widest ? std::numeric_limits<std::int32_t>::max() : weekday * cellWidth);
}

void printHeader(Output& out, std::int32_t month) {
  if (month < 1 || month > monthsInYear) {
    out.flush();  // what came before stays ahead of the message
    disaster();
  }
  skip(out, monthNameIndent);
  out.write(monthNames[static_cast<std::size_t>(month - 1)]);
  lineEnd(out);
  out.write(weekdayRow);
  lineEnd(out);
  out.write(rule);
  lineEnd(out);
}

void printMonth(Output& out, std::int32_t days, std::int32_t& counter) {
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

void printYear(Output& out, std::int32_t year) {
  std::int32_t weekday = firstDayofnewyearMonth(year);
  const bool leap = isLeapYear(year);
  printTitle(out, year);
  for (std::int32_t month = 1; month <= monthsInYear && out.error() == 0; ++month) {
    const std::int32_t days = numOfDaysInMonth(month, leap);
    printHeader(out, month);
    printMonth(out, days, weekday);
    lineEnd(out);
    lineEnd(out);
    lineEnd(out);
  }
  lineEnd(out);
}

}  // namespace yearcal
