#include "run.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "layout.hpp"

namespace yearcal {

namespace {

constexpr std::string_view question = "What year do you want a calendar for? ";

struct Reply {
  enum class Kind { year, notANumber, outOfRange, readError };
  Kind kind = Kind::notANumber;
  std::int32_t year = 0;
  int error = 0;  // errno of a failed read
};

using Next = ReplyReader::Next;
using Kind = Next::Kind;

constexpr bool isSpace(const Next& n) noexcept {
  const char c = n.c;
  return n.kind == Kind::character &&
         (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
}

constexpr bool isDigit(const Next& n) noexcept {
  return n.kind == Kind::character && n.c >= '0' && n.c <= '9';
}

constexpr bool is(const Next& n, char c) noexcept { return n.kind == Kind::character && n.c == c; }

void ask(ReplyReader& reader, Output& out) {
  reader.asking();  // a stop from here on may drop what is typed after the question
  out.write(question);
  out.flush();  // the question must be on screen before the wait
}

// Reads a whole number the way formatted input does: white space skipped, an
// optional sign, then digits up to the first character that cannot continue
// the number, which the reader is then told ends the reply.
Reply readYear(ReplyReader& reader, Output& out) {
  for (;;) {
    Next n = reader.next();
    while (isSpace(n)) {
      n = reader.next();
    }
    const bool negative = is(n, '-');
    if (negative || is(n, '+')) {
      n = reader.next();
    }
    // Magnitude of the most negative year; anything past it is out of range
    // whatever the sign, so stop accumulating there and just consume digits.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    const bool hasDigits = isDigit(n);
    std::int64_t magnitude = 0;
    while (isDigit(n)) {
      if (magnitude <= limit) {
        magnitude = magnitude * 10 + (n.c - '0');
      }
      n = reader.next();
    }
    if (!n.startsOver()) {
      const Next rest = reader.finish();
      if (rest.kind != Kind::end && (n.kind != Kind::failed || rest.startsOver())) {
        n = rest;
      }
    }

    switch (n.kind) {
      case Kind::askedAgain:
        // Where the question was; after fg, the fresh row under the shell's
        // job line.
        out.returnToRowStart();
        ask(reader, out);
        if (out.error() != 0) {
          static_cast<void>(reader.finish());  // nobody saw it: wait for no reply
          return {};
        }
        continue;
      case Kind::startedOver:
        continue;
      case Kind::failed:
        return {Reply::Kind::readError, 0, n.error};
      case Kind::cancelled:
        return {};
      case Kind::character:
      case Kind::end:
        break;
    }
    if (!hasDigits) {
      return {};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return {Reply::Kind::outOfRange};
    }
    return {Reply::Kind::year, static_cast<std::int32_t>(value)};
  }
}

void reportWriteError(const Output& out, std::FILE* err) {
  std::fprintf(err, "yearcal: write error: %s\n", std::strerror(out.error()));
}

}  // namespace

int run(ReplyReader& reader, Output& out, std::FILE* err) {
  ask(reader, out);
  if (out.error() != 0) {
    static_cast<void>(reader.finish());  // nobody saw the question: wait for no reply
    reportWriteError(out, err);
    return exitFailure;
  }
  const Reply reply = readYear(reader, out);
  if (out.error() != 0) {
    reportWriteError(out, err);  // the question asked again was lost
    return exitFailure;
  }
  // The line ends from here on as the terminal needs them now. After a
  // bad reply, no coloured row is left behind.
  out.followTerminal();
  if (reply.kind == Reply::Kind::year) {
    out.sizeField(calendarWidth);  // at the width of this moment: the window may have changed
    // The line end after the reply starts where its echo left the cursor.
    const ReplyReader::Echo echo = reader.echo();
    switch (echo.cursor) {
      case ReplyReader::Echo::Cursor::afterReply:
        out.echoed(echo.columns);
        break;
      case ReplyReader::Echo::Cursor::rowStart:
        out.atRowStart();
        break;
      case ReplyReader::Echo::Cursor::belowReply:
        out.belowTheLine();
        break;
      case ReplyReader::Echo::Cursor::unknown:
        out.overTheLine();
        break;
    }
    lineEnd(out);
  } else {
    out.plainLineEnd();
  }

  int status = exitOk;
  switch (reply.kind) {
    case Reply::Kind::year:
      printYear(out, reply.year);
      break;
    case Reply::Kind::notANumber:
      std::fputs("yearcal: not a year: the reply must be a whole number\n", err);
      status = exitFailure;
      break;
    case Reply::Kind::outOfRange:
      std::fputs("yearcal: year out of range: use -2147483648 to 2147483647\n", err);
      status = exitFailure;
      break;
    case Reply::Kind::readError:
      std::fprintf(err, "yearcal: read error: %s\n", std::strerror(reply.error));
      status = exitFailure;
      break;
  }
  out.flush();
  if (out.error() != 0) {
    reportWriteError(out, err);
    status = exitFailure;
  }
  return status;
}

}  // namespace yearcal
