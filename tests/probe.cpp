// yearcal_probe days|header|pending MONTH: calls numOfDaysInMonth or
// printHeader with MONTH on standard output; "pending" first gathers some
// text that no line end has handed on yet. Returns 0 if the call came back.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calendar.hpp"
#include "layout.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: yearcal_probe days|header|pending MONTH\n", stderr);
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
