/*
 * Builds the exact bytes a test expects on a terminal from a golden text, and takes a captured
 * screen apart for comparison. To build, the golden text loses its question and is split into
 * lines; each line is then wrapped in colours and filled with the spaces that padding() works out.
 * To take apart, one scan drops the control sequences, another follows them to give each character
 * its colours, and two searches look for a sequence or a string.
 */
#include "screen.hpp"

#include <cctype>
#include <sstream>

#include "support.hpp"

namespace yearcal::test {

namespace {

const std::size_t questionLength = question.size();

}  // namespace

std::string onScreen(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

std::string withoutEscapes(const std::string& screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    // An ESC [ without its final letter stays in the text. Otherwise `i` moves to that letter, and
    // the loop's own step passes it.
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < screen.size() && (std::isdigit(static_cast<unsigned char>(screen[end])) != 0 ||
                                     screen[end] == ';' || screen[end] == '?')) {
        ++end;
      }
      if (end < screen.size() && std::isalpha(static_cast<unsigned char>(screen[end])) != 0) {
        i = end;
        continue;
      }
    }
    text += screen[i];
  }
  return text;
}

std::size_t padding(std::size_t length, unsigned short columns) {
  // An unknown width of 0 is caught here, which also keeps it out of the division below.
  if (columns == 0 || columns >= 21) {
    return length < 21 ? 21 - length : 0;
  }
  // The outer remainder spares a line that exactly fills its rows another row of spaces: at 15
  // columns, 38 characters get 7 and 30 get none.
  return length == 0 ? columns : (columns - length % columns) % columns;
}

std::string colouredCalendar(const std::string& goldenFile, unsigned short columns, bool echoed) {
  // The first is the rest of the question's line, the reply's place.
  const auto lines = linesOf(golden(goldenFile).substr(questionLength));
  // The question's own line end: a fresh row where the terminal echoed the
  // reply's Enter, else the end of the question's row.
  const std::size_t before = echoed ? 0 : questionLength;
  std::string screen =
      blueOnWhite + paintRow + std::string(padding(before, columns), ' ') + ownColours + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    screen.append(blueOnWhite).append(paintRow).append(line);
    screen.append(padding(line.size(), columns), ' ');
    screen.append(ownColours).append("\r\n");
  }
  return screen;
}

std::string colouredCalendar2024(unsigned short columns, bool echoed) {
  return colouredCalendar("year2024.txt", columns, echoed);
}

std::string unechoedCalendar2024() { return colouredCalendar2024(0, false); }

std::string calendar2024() { return onScreen(golden("year2024.txt").substr(questionLength)); }

std::vector<Cell> inEightColours(const std::string& screen, std::size_t from) {
  std::vector<Cell> cells;
  // Sequences before `from` are not looked at, so both colours start as the terminal's own.
  int fg = 0;
  int bg = 0;
  for (std::size_t i = from; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      const std::size_t end = screen.find_first_not_of("0123456789;?", i + 2);
      if (end != std::string::npos && screen[end] == 'm') {
        std::istringstream codes(screen.substr(i + 2, end - i - 2));
        std::string code;
        while (std::getline(codes, code, ';')) {
          // Codes apply from left to right: 0;31;47 resets both colours, then sets 31 on 47. A
          // code in neither range, such as 107, changes nothing.
          const int n = code.empty() ? 0 : std::stoi(code);
          fg = n == 0 ? 0 : (n >= 30 && n <= 37 ? n : fg);
          bg = n == 0 ? 0 : (n >= 40 && n <= 47 ? n : bg);
        }
      }
      i = end == std::string::npos ? screen.size() : end;
    } else if (static_cast<unsigned char>(screen[i]) >= ' ') {
      cells.push_back({screen[i], fg, bg});
    }
  }
  return cells;
}

std::string lastEscapeBefore(const std::string& screen, std::size_t end) {
  const std::size_t at = screen.rfind('\x1b', end);
  if (at == std::string::npos) {
    return "";
  }
  // The sequence is taken to end at its first m or K; with neither, the rest of the screen is
  // returned.
  const std::size_t m = screen.find_first_of("mK", at);
  return screen.substr(at, m == std::string::npos ? std::string::npos : m + 1 - at);
}

std::size_t occurrences(const std::string& text, const std::string& part, std::size_t from) {
  std::size_t count = 0;
  // Matches do not overlap: "aa" is once in "aaa". `part` must not be empty, or the search would
  // stay in place.
  for (std::size_t at = text.find(part, from); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

}  // namespace yearcal::test
