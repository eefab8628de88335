// yearcal: asks for a year and prints its calendar.
//
// Exit status: 0 when the calendar was written, 1 when the reply was not a
// usable year, could not be read, or the output could not be written, 255
// after the fatal stop.
#include <cstdio>

#include "console.hpp"
#include "output.hpp"
#include "reply.hpp"
#include "run.hpp"

int main() {  // arguments are ignored
  namespace console = yearcal::console;
  console::StandardStreams streams;  // made before the question, which a stop may then precede
  yearcal::InputReader reply(streams, streams.kind(), streams.questionSeen());
  // Written through the streams, which so know what a held write held back.
  yearcal::Output out(console::StandardStreams::write, &streams, console::setColours());
  const int status = yearcal::run(reply, out, stderr);
  console::pauseIfOwnWindow();
  return status;
}
