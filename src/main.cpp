// yearcal: asks for a year and prints its calendar.
//
// Exit status: 0 when the calendar was written, 1 when the reply was not a
// usable year or the output could not be written, 255 after the fatal stop.
#include <cstdio>

#include "console.hpp"
#include "run.hpp"

int main() {  // arguments are ignored
  yearcal::console::setColours();
  return yearcal::run(stdin, stdout, stderr);
}
