// libFuzzer target: the whole dialogue, from the bytes of a reply to the
// text out.
// Every output is checked against what the reply must give, worked out here
// on its own terms.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run.hpp"
#include "scripted_reply.hpp"
#include "string_sink.hpp"
#include "words.hpp"

namespace {

using yearcal::test::questionLine;
constexpr std::string_view names[12] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

enum class Expect { year, notAYear, outOfRange };

// What a reply means, and where reading it stops: at the first character
// that cannot continue the number.
struct Meaning {
  Expect expect = Expect::notAYear;
  std::int64_t year = 0;
  std::size_t stop = 0;
};

// White space, a sign, digits.
Meaning meaning(std::string_view r) {
  std::size_t i = 0;
  while (i < r.size() && (r[i] == ' ' || (r[i] >= '\t' && r[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < r.size() && (r[i] == '+' || r[i] == '-')) {
    negative = r[i] == '-';
    ++i;
  }
  const bool digits = i < r.size() && r[i] >= '0' && r[i] <= '9';
  std::int64_t v = 0;
  for (; i < r.size() && r[i] >= '0' && r[i] <= '9'; ++i) {
    v = v > 3000000000 ? v : v * 10 + (r[i] - '0');
  }
  if (!digits) {
    return {Expect::notAYear, 0, i};
  }
  const std::int64_t year = negative ? -v : v;
  return {(year < INT32_MIN || year > INT32_MAX) ? Expect::outOfRange : Expect::year, year, i};
}

// Weekday of 1 January from the standard library, through the 400-year cycle.
unsigned januaryFirst(std::int64_t year) {
  const std::int64_t inCycle = ((year - 1) % 400 + 400) % 400 + 1;
  const std::chrono::year_month_day d{std::chrono::year{static_cast<int>(inCycle)},
                                      std::chrono::January, std::chrono::day{1}};
  return std::chrono::weekday{std::chrono::sys_days{d}}.c_encoding();
}

unsigned monthLength(std::int64_t year, unsigned month) {
  constexpr unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Walks the calendar text line by line.
struct Lines {
  std::string_view text;
  std::string_view next() {
    const auto end = text.find('\n');
    require(end != std::string_view::npos, "every line ends with a line end");
    const auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
  }
};

void checkCalendar(std::string_view out, std::int64_t year) {
  require(out.substr(0, questionLine.size()) == questionLine, "question first");
  Lines lines{out.substr(questionLine.size())};
  require(lines.next() == "         " + std::to_string(year), "title line");
  unsigned weekday = januaryFirst(year);
  for (unsigned month = 1; month <= 12; ++month) {
    require(lines.next() == "       " + std::string(names[month - 1]), "month name");
    require(lines.next() == " S  M  T  W  T  F  S", "weekday row");
    require(lines.next() == "____________________", "rule");
    const unsigned length = monthLength(year, month);
    unsigned day = 1;
    std::size_t column = weekday;
    std::size_t indent = std::size_t{3} * weekday;  // the first row's only
    bool open = false;
    while (day <= length) {
      const std::string_view row = lines.next();
      require(row.size() % 3 == 0, "whole cells");
      require(row.substr(0, indent) == std::string(indent, ' '), "indentation");
      for (std::size_t at = indent; at < row.size(); at += 3) {
        const std::string cell{static_cast<char>(day < 10 ? ' ' : '0' + day / 10),
                               static_cast<char>('0' + day % 10), ' '};
        require(row.substr(at, 3) == cell, "each day once, in order, in its column");
        require(at / 3 == column, "column follows the weekday");
        ++day;
        column = (column + 1) % 7;
      }
      require(day > length || column == 0, "rows break after Saturday only");
      indent = 0;
      open = column != 0;
    }
    require(day == length + 1, "month length");
    // The open row was closed by the first of the three line ends.
    for (int empty = open ? 2 : 3; empty > 0; --empty) {
      require(lines.next().empty(), "empty lines after the month");
    }
    weekday = static_cast<unsigned>(column);  // the next month starts the day after
  }
  require(lines.next().empty(), "final line end");
  require(lines.text.empty(), "nothing after the calendar");
}

// One run of the dialogue; returns how much of the reply it took.
std::size_t runOnce(std::string_view reply, const Meaning& m) {
  yearcal::test::ScriptedReply reader(reply);
  std::string outText;
  yearcal::Output out(yearcal::test::appendToString, &outText);
  char* errData = nullptr;
  std::size_t errSize = 0;
  std::FILE* errFile = open_memstream(&errData, &errSize);
  require(errFile != nullptr, "open_memstream");
  const int status = yearcal::run(reader, out, errFile);
  std::fclose(errFile);
  const std::string errText(errData, errSize);
  std::free(errData);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer

  switch (m.expect) {
    case Expect::year:
      require(status == 0, "status 0 for a year");
      require(errText.empty(), "nothing on stderr for a year");
      checkCalendar(outText, m.year);
      break;
    case Expect::notAYear:
      require(status == 1 && outText == questionLine && errText == yearcal::test::notAYear,
              "not a year");
      break;
    case Expect::outOfRange:
      require(status == 1 && outText == questionLine && errText == yearcal::test::outOfRange,
              "out of range");
      break;
  }
  require(reader.finishedAt().size() == 1, "the reply finished once");
  return reader.used();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply{reinterpret_cast<const char*>(data), size};
  const Meaning m = meaning(reply);
  // Nothing after the character that ended the number is taken, and that
  // one is given back.
  require(runOnce(reply, m) == m.stop, "the reply ends just after the number");
  return 0;
}
