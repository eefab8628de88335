// yearcal: asks for a year and prints its calendar.
//
// Exit status: 0 when the calendar was written, 1 when the reply was not a
// usable year or the output could not be written, 255 after the fatal stop.
#include <cstdio>

#include "console.hpp"
#include "output.hpp"
#include "run.hpp"

int main() {  // arguments are ignored
  // A reply is a few characters; a small buffer of our own spares the C
  // library sizing and allocating one.
  static char replyBuffer[128];
  std::setvbuf(stdin, replyBuffer, _IOFBF, sizeof replyBuffer);
  yearcal::console::setColours();
  yearcal::Output out(yearcal::console::writeStandardOutput, nullptr);
  return yearcal::run(stdin, out, stderr);
}
