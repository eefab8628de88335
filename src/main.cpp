// yearcal: asks for a year and prints its calendar.
//
// Exit status: 0 when the calendar was written, 1 when the reply was not a
// usable year, could not be read, or the output could not be written, 255
// after the fatal stop.
#include <cstdio>

#include "console.hpp"
#include "output.hpp"
#include "run.hpp"

int main() {  // arguments are ignored
  const yearcal::Source source = yearcal::console::replySource();
  if (source == yearcal::Source::file) {
    // A reply is a few characters; a small buffer of our own spares the C
    // library sizing and allocating one. At exit the C library puts the
    // file's offset back to just after what was used.
    static char replyBuffer[128];
    std::setvbuf(stdin, replyBuffer, _IOFBF, sizeof replyBuffer);
  } else {
    // A pipe or a terminal cannot be given back what a buffer took too
    // many: one byte per read, so that the rest stays for the next reader.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
  }
  yearcal::console::setColours();
  yearcal::Output out(yearcal::console::writeStandardOutput, nullptr);
  return yearcal::run(stdin, source, out, stderr);
}
