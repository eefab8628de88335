// libFuzzer target: the reply's reader and the dialogue over it, from what
// standard input's reads give to the text out. The input is the reply's
// bytes, in chunks that reads give, with bytes of 0xE3 and up standing for
// the terminal's modes and for the events between reads; a first byte of
// 0xE0 to 0xE2 says what standard input is (see decode()). Every output is
// checked against what the reply must give, and the reader's reads against
// what it may take, both worked out here on their own terms.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reply.hpp"
#include "run.hpp"
#include "scripted_input.hpp"
#include "string_sink.hpp"
#include "words.hpp"

namespace {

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

// `asked`: the question's line, with the question asked again where it was.
void checkCalendar(std::string_view out, const std::string& asked, std::int64_t year) {
  require(out.substr(0, asked.size()) == asked, "question first");
  Lines lines{out.substr(asked.size())};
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

using namespace yearcal::test;
using yearcal::InputKind;
using yearcal::TerminalMode;
using Step = ScriptedInput::Step;
using Kind = yearcal::ReplyReader::Next::Kind;

// The terminal's modes that a script can name: new, raw with VMIN 1 and 0,
// VEOL2 a space without IEXTEN, EXTPROC, VEOL a space, VEOL a CR without
// ICRNL or ECHOCTL, and raw with an echo that shows CR as it is.
TerminalMode mode(unsigned index) {
  TerminalMode m;
  switch (index) {
    case 1:
      m = rawMode(1);
      break;
    case 2:
      m = rawMode(0);
      break;
    case 3:
      m.veol2 = ' ';
      m.iexten = false;
      break;
    case 4:
      m.extproc = true;
      break;
    case 5:
      m.veol = ' ';
      break;
    case 6:
      m.veol = '\r';
      m.icrnl = false;
      m.echoctl = false;
      break;
    case 7:
      m = rawMode(1);
      m.echo = true;
      m.echoctl = false;
      break;
    default:
      break;
  }
  return m;
}

struct Script {
  InputKind kind = InputKind::file;
  bool seen = true;
  std::vector<Step> steps;
};

// The script in the fuzzer's bytes. First, optionally: 0xE0 a stream, 0xE1 a
// terminal, 0xE2 a terminal where the question asked again is not seen;
// otherwise a file. Then text, read in chunks split at 0xF8, and:
//   0xF0-0xF7  the terminal's mode from here on (mode() above);
//   0xE8-0xEF  its mode after the next read alone: it changed meanwhile;
//   0xE5       the terminal hangs up during the next read;
//   0xF9 a continue, 0xFA one that held the question's write, 0xFB the
//   question asked, 0xE3 in the background, 0xE4 in the foreground;
//   0xFC a read that finds nothing yet, 0xFD one interrupted, 0xFE a read
//   of nothing, 0xFF one that fails (EIO); 0xE6 a wait that fails (ENOMEM);
//   0xE7 the next text a message, as a packet pipe's or a datagram's.
Script decode(std::string_view in) {
  Script script;
  const auto first = static_cast<unsigned char>(in.empty() ? 0 : in[0]);
  if (first >= 0xe0 && first <= 0xe2) {
    script.kind = first == 0xe0 ? InputKind::stream : InputKind::terminal;
    script.seen = first != 0xe2;
    in.remove_prefix(1);
  }
  TerminalMode current = mode(0);
  ScriptedInput::Mode after = current;
  bool changes = false;  // the next read's mode after it is `after`
  bool message = false;  // the next text is a message
  const auto read = [&](Step step) {
    step.before = current;
    step.after = changes ? after : ScriptedInput::Mode{current};
    changes = false;
    script.steps.push_back(step);
  };
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0xe3) {
      std::size_t j = i;
      while (j < in.size() && static_cast<unsigned char>(in[j]) < 0xe3) {
        ++j;
      }
      read({.text = in.substr(i, j - i), .message = message && script.kind == InputKind::stream});
      message = false;
      i = j;
      continue;
    }
    ++i;
    if (b >= 0xf0 && b <= 0xf7) {
      current = mode(b - 0xf0U);
    } else if (b >= 0xe8 && b <= 0xef) {
      after = mode(b - 0xe8U);
      changes = true;
    } else if (b == 0xe5) {
      after = std::nullopt;
      changes = true;
    } else if (b >= 0xfc) {
      constexpr Step::Kind reads[] = {Step::Kind::nothingYet, Step::Kind::interrupted,
                                      Step::Kind::end, Step::Kind::failed};
      read({.kind = reads[b - 0xfc], .error = b == 0xff ? EIO : 0});
    } else {
      switch (b) {
        case 0xf9:
          script.steps.push_back({.kind = Step::Kind::continued});
          break;
        case 0xfa:
          script.steps.push_back({.kind = Step::Kind::held});
          break;
        case 0xfb:
          script.steps.push_back({.kind = Step::Kind::asked});
          break;
        case 0xe3:
          script.steps.push_back({.kind = Step::Kind::background});
          break;
        case 0xe4:
          script.steps.push_back({.kind = Step::Kind::foreground});
          break;
        case 0xe6:
          script.steps.push_back({.kind = Step::Kind::waitFails, .error = ENOMEM});
          break;
        case 0xe7:
          message = true;
          break;
        default:
          break;  // 0xF8 splits the text
      }
    }
  }
  return script;
}

using Read = yearcal::InputPort::Read;
using Given = ScriptedInput::Given;

// A read hands on a whole line: ICANON, without EXTPROC.
bool readsLines(const ScriptedInput::Mode& m) { return m && m->icanon && !m->extproc; }

// A read of a line: in a mode of lines before it and after it.
bool ofALine(const Given& g) {
  return g.kind == Read::Kind::data && readsLines(g.before) && readsLines(g.after);
}

// The read ended with a line end: LF, VEOL, or VEOL2 with IEXTEN, in its
// mode before or after it; a slot of _POSIX_VDISABLE is off.
bool endsWithALineEnd(const Given& g) {
  const auto last = static_cast<unsigned char>(g.text.back());
  const auto isEnd = [last](const TerminalMode& m) {
    return last == '\n' || (m.veol != m.vdisable && last == m.veol) ||
           (m.iexten && m.veol2 != m.vdisable && last == m.veol2);
  };
  return isEnd(*g.before) || isEnd(*g.after);
}

bool full(const Given& g) { return g.text.size() == yearcal::InputReader::bufferSize; }

// Whether the line that a read gave ends at `from` or after: a line's does,
// unless it filled the buffer with no line end last; keys at a CR, LF,
// Ctrl-C or Ctrl-D.
bool endsTheLine(const Given& g, std::size_t from) {
  if (g.kind != Read::Kind::data) {
    return false;
  }
  if (ofALine(g)) {
    return !full(g) || endsWithALineEnd(g);
  }
  return g.text.find_first_of("\r\n\x03\x04", from) != std::string::npos;
}

// A read of nothing that is the end of the input: not one with VMIN 0 and
// no ICANON, where it means no key yet, unless the terminal hung up.
bool theEnd(const Given& g, InputKind kind) {
  const auto atOnce = [](const ScriptedInput::Mode& m) { return m && !m->icanon && m->vmin == 0; };
  return g.kind == Read::Kind::end &&
         (kind != InputKind::terminal || !g.after || !(atOnce(g.before) || atOnce(g.after)));
}

// The reader's reads: each character handed on in the order its read gave
// it; the reply ended only where the input did; a read past another only
// once the number took all of it, a line that Ctrl-D ended too; nothing
// read past what the reply may take.
void checkReads(const Script& script, const ScriptedInput& input, const WatchedReader& reader,
                std::size_t from) {
  const auto& calls = reader.calls();
  const auto& given = input.given();
  // Characters and cancels taken from each read.
  std::vector<std::string> taken(given.size());
  std::string all;
  for (const auto& c : calls) {
    if (!c.finish && (c.given.kind == Kind::character || c.given.kind == Kind::cancelled)) {
      require(c.reads > 0 && given[c.reads - 1].kind == Read::Kind::data,
              "a character from a read of data");
      std::string& of = taken[c.reads - 1];
      // A cancel took the byte of Ctrl-C or Ctrl-D.
      of += c.given.kind == Kind::character ? c.given.c : given[c.reads - 1].text[of.size()];
      all += of.back();
    }
  }
  std::string read;
  for (std::size_t r = 0; r < given.size(); ++r) {
    require(given[r].text.substr(0, taken[r].size()) == taken[r],
            "what a read gave handed on in order, none left out");
    read += given[r].text;
  }
  // The last reply's reads, before its finish() and during it.
  const std::size_t first = from > 0 ? calls[from - 1].reads : 0;
  const std::size_t finishing = calls.back().readsBefore;
  const auto& last = calls[calls.size() - 2];
  if (last.given.kind == Kind::end) {
    require(finishing > first && theEnd(given[finishing - 1], script.kind),
            "the reply ended where the input did");
  }
  for (std::size_t r = first; r + 1 < finishing; ++r) {
    require(given[r].kind != Read::Kind::data || taken[r] == given[r].text,
            "a read past another only once the number took all of it");
  }
  require(input.lost().empty(), "a message read whole");
  switch (script.kind) {
    case InputKind::stream: {
      // A message is read whole, and what the reply left of the last is lost.
      const std::size_t lastMessage =
          !given.empty() && given.back().message ? given.back().text.size() : 0;
      require(read.compare(0, all.size(), all) == 0 && read.size() - all.size() <= lastMessage,
              "a stream: every byte read handed on, none read past the reply");
      for (std::size_t r = 0; r < given.size(); ++r) {
        require(input.readSizes()[r] == (given[r].message ? yearcal::InputReader::bufferSize : 1),
                "a stream read a byte, or a message, at a time");
      }
      break;
    }
    case InputKind::file:
      break;  // its offset: runOnce()
    case InputKind::terminal: {
      if (last.given.kind != Kind::character) {
        break;
      }
      // The reply ended at a character: if its line ended there, nothing
      // more is read; else reads until one that ends the line.
      const std::size_t r = last.reads - 1;
      if (endsTheLine(given[r], taken[r].size() - 1)) {
        require(given.size() == finishing, "nothing read after a line that the reply ended");
      }
      for (std::size_t k = finishing; k + 1 < given.size(); ++k) {
        require(!endsTheLine(given[k], 0), "nothing read after the reply's line");
      }
      break;
    }
  }
}

// One run of the dialogue over the scripted input.
void runOnce(const Script& script) {
  ScriptedInput input(script.steps);
  WatchedReader reader(input, script.kind, script.seen);
  std::string outText;
  yearcal::Output out(appendToString, &outText);
  char* errData = nullptr;
  std::size_t errSize = 0;
  std::FILE* errFile = open_memstream(&errData, &errSize);
  require(errFile != nullptr, "open_memstream");
  const int status = yearcal::run(reader, out, errFile);
  std::fclose(errFile);
  const std::string errText(errData, errSize);
  std::free(errData);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer

  // The last reply: the calls after the last start over; it ends with
  // finish(), once.
  const auto& calls = reader.calls();
  std::size_t from = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].given.startsOver()) {
      require(script.kind == InputKind::terminal, "started over at a terminal alone");
      from = i + 1;
    }
  }
  require(calls.size() > from + 1 && calls.back().finish, "the reply finished");
  // The question, asked again at the start of its row after each stop.
  std::string asked(question);
  for (const auto& c : calls) {
    if (c.given.kind == Kind::askedAgain) {
      asked += "\r" + std::string(question);
    }
  }
  asked += "\n";
  std::string reply;
  for (std::size_t i = from; i + 1 < calls.size(); ++i) {
    require(!calls[i].finish, "the reply finished once");
    if (calls[i].given.kind == Kind::character) {
      reply += calls[i].given.c;
    }
  }
  const auto lastNext = calls[calls.size() - 2].given;
  const auto finished = calls.back().given;
  const Meaning m = meaning(reply);
  if (lastNext.kind == Kind::failed || finished.kind == Kind::failed) {
    const int error = lastNext.kind == Kind::failed ? lastNext.error : finished.error;
    require(status == 1 && outText == asked &&
                errText == std::string("yearcal: read error: ") + std::strerror(error) + "\n",
            "a read error");
  } else if (lastNext.kind == Kind::cancelled || finished.kind == Kind::cancelled) {
    require(status == 1 && outText == asked && errText == yearcal::test::notAYear,
            "cancelled: not a year");
  } else {
    // The number ends at the last character handed on, or at the input's end.
    require(m.stop == reply.size() - (lastNext.kind == Kind::character ? 1 : 0),
            "the reply ends just after the number");
    switch (m.expect) {
      case Expect::year:
        require(status == 0, "status 0 for a year");
        require(errText.empty(), "nothing on stderr for a year");
        checkCalendar(outText, asked, m.year);
        break;
      case Expect::notAYear:
        require(status == 1 && outText == asked && errText == yearcal::test::notAYear,
                "not a year");
        break;
      case Expect::outOfRange:
        require(status == 1 && outText == asked && errText == yearcal::test::outOfRange,
                "out of range");
        break;
    }
  }
  if (script.kind == InputKind::file) {
    const std::size_t read =
        std::accumulate(input.given().begin(), input.given().end(), std::size_t{0},
                        [](std::size_t n, const Given& g) { return n + g.text.size(); });
    // What the reply used stays taken; the rest is given back.
    require(read - input.givenBack() == m.stop, "a file given back all but the reply");
  }
  if (script.kind != InputKind::terminal) {
    require(reader.echo().cursor == yearcal::ReplyReader::Echo::Cursor::afterReply &&
                reader.echo().columns == 0,
            "an echo at a terminal alone");
  }
  checkReads(script, input, reader, from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  runOnce(decode({reinterpret_cast<const char*>(data), size}));
  return 0;
}
