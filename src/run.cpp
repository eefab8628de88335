#include "run.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "calendar.hpp"
#include "layout.hpp"

namespace yearcal {

namespace {

constexpr std::string_view question = "What year do you want a calendar for? ";

// Spaces before the year on the title line.
constexpr std::int32_t titleIndent = 9;

struct Reply {
  enum class Kind { year, notANumber, outOfRange, readError };
  Kind kind = Kind::notANumber;
  std::int32_t year = 0;
  int error = 0;  // errno of a failed read
};

constexpr bool isSpace(int c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool atTerminal(Source source) noexcept {
  return source == Source::terminal || source == Source::rawTerminal;
}

// The bytes of Ctrl-C and Ctrl-D, which a raw terminal hands on as typed.
constexpr int ctrlC = 0x03;
constexpr int ctrlD = 0x04;

// What next() gives besides a character and EOF.
constexpr int cancelled = -2;   // Ctrl-C or Ctrl-D at a raw terminal: no year
constexpr int askedAgain = -3;  // continued after a stop: the question is asked anew

// Where the reply comes from.
struct Input {
  std::FILE* file;
  Source source;
  const ReplyHooks& hooks;
  Output& out;  // where the question is asked again
};

// Whether `c` ends the reply's line at a terminal.
bool endsLine(const Input& in, int c) {
  return c == '\n' || (c == '\r' && in.source == Source::rawTerminal);
}

void ask(Output& out) {
  out.write(question);
  out.flush();  // the question must be on screen before the wait
}

// Whether a terminal's reply was cut off by a stop and a continue: the
// terminal dropped what was typed, but it is still on the screen. Then a
// fresh line, and the question again.
bool askedAgainAfterAStop(const Input& in) {
  if (!atTerminal(in.source) || in.hooks.continued == nullptr || !in.hooks.continued()) {
    return false;
  }
  in.out.plainLineEnd();
  ask(in.out);
  return true;
}

// The end of a wait after which nothing will come: its reason, if it
// failed (errno), is the reply's read error.
int waitEnded(int& error) {
  if (errno != 0 && error == 0) {
    error = errno;
  }
  return EOF;
}

// The next character of the reply, EOF at the end of the input or when
// reading failed (`error` then keeps the reason of the first failure), or
// one of the two marks above. A read that found nothing is waited out and
// tried again; so is one that a signal interrupted.
int next(const Input& in, int& error) {
  for (;;) {
    if (atTerminal(in.source) && in.hooks.awaitTerminal != nullptr) {
      errno = 0;
      const bool ready = in.hooks.awaitTerminal();
      if (askedAgainAfterAStop(in)) {
        return askedAgain;
      }
      if (!ready) {
        return waitEnded(error);
      }
    }
    errno = 0;
    const int c = std::getc(in.file);
    if (c != EOF) {
      return in.source == Source::rawTerminal && (c == ctrlC || c == ctrlD) ? cancelled : c;
    }
    const bool failed = std::ferror(in.file) != 0;
    const int why = errno;
    const bool nothingYet = failed ? why == EAGAIN : in.source == Source::rawTerminal;
    if ((failed && why == EINTR) || (nothingYet && in.hooks.waitForInput != nullptr)) {
      std::clearerr(in.file);
      if (askedAgainAfterAStop(in)) {
        return askedAgain;
      }
      errno = 0;
      if (nothingYet && !in.hooks.waitForInput()) {
        return waitEnded(error);
      }
      continue;
    }
    if (!failed) {
      return EOF;
    }
    if (error == 0) {
      error = why != 0 ? why : EIO;
    }
    return EOF;
  }
}

// Reads a whole number the way formatted input does: white space skipped, an
// optional sign, then digits up to the first character that cannot continue
// the number. That character is put back, and nothing after it is read; at a
// terminal the rest of its line is read and dropped instead.
Reply readYear(const Input& in) {
  for (;;) {
    int error = 0;
    int c = next(in, error);
    while (isSpace(c)) {
      c = next(in, error);
    }
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
      c = next(in, error);
    }
    // Magnitude of the most negative year; anything past it is out of range
    // whatever the sign, so stop accumulating there and just consume digits.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    const bool hasDigits = isDigit(c);
    std::int64_t magnitude = 0;
    while (isDigit(c)) {
      if (magnitude <= limit) {
        magnitude = magnitude * 10 + (c - '0');
      }
      c = next(in, error);
    }

    if (atTerminal(in.source)) {
      // The year is read by now: a failure here only ends the line.
      int ignored = 0;
      while (c >= 0 && !endsLine(in, c)) {
        c = next(in, ignored);
      }
    } else if (c != EOF) {
      std::ungetc(c, in.file);
    }

    if (c == askedAgain) {
      continue;  // a fresh reply
    }
    if (error != 0) {
      return {Reply::Kind::readError, 0, error};
    }
    if (!hasDigits || c == cancelled) {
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

void printTitle(Output& out, std::int32_t year) {
  skip(out, titleIndent);
  std::array<char, 16> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), year);
  out.write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
  lineEnd(out);
}

void printYear(Output& out, std::int32_t year) {
  std::int32_t weekday = firstDayofnewyearMonth(year);
  const bool leap = isLeapYear(year);
  printTitle(out, year);
  for (std::int32_t month = 1; month <= monthsInYear && out.error() == 0; ++month) {
    const std::int32_t days = numOfDaysInMonth(month, leap);
    printHeader(out, month);
    printMonth(out, days, weekday);
    lineEnd(out);
    lineEnd(out);
    lineEnd(out);
  }
  lineEnd(out);
}

void reportWriteError(const Output& out, std::FILE* err) {
  std::fprintf(err, "yearcal: write error: %s\n", std::strerror(out.error()));
}

}  // namespace

int run(std::FILE* in, Source source, Output& out, std::FILE* err, const ReplyHooks& hooks) {
  // Caught from before the question on: a stop that comes once it is on the
  // screen, even before the first read, drops what is typed before it.
  const bool terminal = atTerminal(source);
  if (terminal && hooks.catchContinue != nullptr) {
    hooks.catchContinue();
  }
  const auto releaseContinue = [&] {
    if (terminal && hooks.releaseContinue != nullptr) {
      hooks.releaseContinue();
    }
  };
  ask(out);
  if (out.error() != 0) {
    releaseContinue();
    reportWriteError(out, err);  // nobody saw the question: wait for no reply
    return exitFailure;
  }
  Reply reply = readYear({in, source, hooks, out});
  releaseContinue();
  errno = 0;
  if (hooks.releaseReply != nullptr && !hooks.releaseReply(in, source) &&
      reply.kind != Reply::Kind::readError) {
    reply = {Reply::Kind::readError, 0, errno != 0 ? errno : EIO};
  }
  if (out.error() != 0) {
    reportWriteError(out, err);  // the question asked again was lost
    return exitFailure;
  }
  // After a bad reply, no coloured row is left behind.
  if (reply.kind == Reply::Kind::year) {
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
