// yearcal_probe days|header|pending MONTH: calls numOfDaysInMonth or
// printHeader with MONTH on standard output; "pending" first gathers some
// text that no line end has handed on yet. Returns 0 if the call came back.
//
// yearcal_probe calendars: the dialogue again and again on standard input,
// one reply after another, until the input ends; each run's whole text goes
// to standard output, so that one process writes the calendars of many
// years. Returns the first failed run's status, or 0.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "calendar.hpp"
#include "layout.hpp"
#include "run.hpp"
#include "scripted_reply.hpp"
#include "string_sink.hpp"

namespace {

int calendars() {
  std::string input;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    input.append(buffer, n);
  }
  std::string_view left = input;
  std::string text;
  // One reply after another, while anything but white space is left.
  while (left.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos) {
    text.clear();
    yearcal::Output out(yearcal::test::appendToString, &text);
    yearcal::test::ScriptedReply reply(left);
    const int status = yearcal::run(reply, out, stderr);
    left.remove_prefix(reply.used());
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      return 1;
    }
    if (status != yearcal::exitOk) {
      return status;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "calendars") == 0) {
    return calendars();
  }
  if (argc != 3) {
    std::fputs("usage: yearcal_probe days|header|pending MONTH | calendars\n", stderr);
    return 2;
  }
  const auto month = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 10));
  if (std::strcmp(argv[1], "days") == 0) {
    std::printf("%d\n", yearcal::numOfDaysInMonth(month, false));
  } else {
    yearcal::Output out(yearcal::writeToFile, stdout);
    if (std::strcmp(argv[1], "pending") == 0) {
      out.write("gathered, ");
    }
    yearcal::printHeader(out, month);
    out.flush();
  }
  return 0;
}
