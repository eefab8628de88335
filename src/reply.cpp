#include "reply.hpp"

#include <algorithm>

namespace yearcal {

namespace {

using Kind = ReplyReader::Next::Kind;
using Read = InputPort::Read;
using Echo = ReplyReader::Echo;

// The bytes of Ctrl-C and Ctrl-D, which a terminal that reads keys hands on
// as typed.
constexpr char ctrlC = '\x03';
constexpr char ctrlD = '\x04';

// A read hands on one line whole: ICANON, and no EXTPROC, with which lines
// are edited elsewhere and keys come as they are typed.
constexpr bool readsLines(const TerminalMode& m) { return m.lines && !m.external; }

// Without ICANON and with VMIN 0, a read that finds no key returns at once
// with none: that is not the end of the input.
constexpr bool returnsAtOnce(const TerminalMode& m) { return !m.lines && m.minimum == 0; }

// Linux's poll and select see such a terminal readable only once VMIN keys
// are there, though a read takes what there is: a wait looks again soon.
constexpr bool waitsMissKeys(const TerminalMode& m) {
  return !readsLines(m) && m.time == 0 && m.minimum > 1;
}

// Whether `c` ends a line: LF, VEOL, or VEOL2 with IEXTEN. A slot that
// holds _POSIX_VDISABLE is off.
constexpr bool endsLine(char c, const TerminalMode& m) {
  const auto in = [c, &m](unsigned char slot) {
    return slot != m.disabled && static_cast<unsigned char>(c) == slot;
  };
  return c == '\n' || in(m.eol) || (m.extended && in(m.eol2));
}

// How the terminal echoed `c`, the end of a line, in mode `m`; `keys`: the
// line was read as keys.
constexpr Echo echoOf(char c, const TerminalMode& m, bool keys) {
  if (m.external) {
    return Echo::none;  // with EXTPROC the line's editor, elsewhere, echoes
  }
  if (c == '\n') {
    // A line's LF is echoed as it is, with ECHONL alone too. As a key, a
    // typed LF shows as ^J with ECHOCTL, but one that ICRNL made of
    // Enter's CR is echoed as LF.
    const bool echoed = keys ? m.echo && (m.crToNl || !m.echoControl) : m.echo || m.echoNewline;
    return echoed && m.post && m.nlToCrNl ? Echo::newRow : Echo::none;
  }
  // A CR that came as typed and was echoed as it is: not as ^M, nor as LF.
  const bool returned =
      m.echo && !m.crToNl && !m.ignoreCr && !m.echoControl && !(m.post && m.crToNlOut);
  return c == '\r' && returned ? Echo::rowStart : Echo::none;
}

}  // namespace

ReplyReader::Next InputReader::remember(Next n) {
  last_ = n;
  return n;
}

ReplyReader::Next InputReader::nextCharacter() {
  if (begin_ == end_) {
    // A line that Ctrl-D ended ends the reply with it.
    if (line_ == Line::cut && last_.kind == Kind::character) {
      return remember({Kind::end});
    }
    Next instead;
    if (!fill(instead)) {
      return remember(instead);
    }
  }
  const char c = buffer_[begin_++];
  if (line_ == Line::keys && (c == ctrlC || c == ctrlD)) {
    return remember({Kind::cancelled});
  }
  return remember({Kind::character, c});
}

bool InputReader::continued() {
  if (kind_ != InputKind::terminal) {
    return false;
  }
  // One that came while the question's write was held came before it was
  // out: the question is on the screen after it.
  const int now = port_.continues();
  if (now <= std::max(asked_, port_.continuesBeforeOutput())) {
    return false;
  }
  // In the background a read makes the terminal stop us (SIGTTIN), and
  // fg's continue brings us back here: only in the foreground is the
  // question asked again, where it is seen.
  if (!port_.inForeground()) {
    return false;
  }
  asked_ = now;
  return true;
}

bool InputReader::fill(Next& instead) {
  for (;;) {
    if (continued()) {
      instead = {seen_ ? Kind::askedAgain : Kind::startedOver};
      return false;
    }
    // A file gives back what it gave too many, and a terminal that hands on
    // lines gives one per read; anything else is read a byte at a time, so
    // that what follows the reply stays for the next reader. The mode is
    // the terminal's of this moment: a pager may change it at any time.
    Modes modes;
    bool whole = kind_ == InputKind::file;
    if (kind_ == InputKind::terminal) {
      modes.knownBefore = port_.mode(modes.before);
      whole = modes.knownBefore && readsLines(modes.before);
    }
    const std::size_t want = whole ? buffer_.size() : 1;
    const Read got = port_.read(buffer_.data(), want);
    modes.knownAfter = kind_ == InputKind::terminal && port_.mode(modes.after);
    switch (got.kind) {
      case Read::Kind::data:
        took(std::min(got.size, want), modes, whole);
        return true;
      case Read::Kind::interrupted:
        continue;  // by a continue, maybe
      case Read::Kind::end:
        // With VMIN 0, no key yet; unless the terminal hung up, when its
        // mode can no longer be read.
        if (!modes.knownAfter ||
            !(returnsAtOnce(modes.after) || (modes.knownBefore && returnsAtOnce(modes.before)))) {
          instead = {Kind::end};
          return false;
        }
        break;
      case Read::Kind::nothingYet:
        break;
      case Read::Kind::failed:
        instead = {Kind::failed, 0, got.error};
        return false;
    }
    // Waits for the input, or for the wake-up after a continue. The next
    // read decides what came: a pipe's end, a socket's reset, a hang-up.
    const int error = port_.wait(modes.knownAfter && waitsMissKeys(modes.after));
    if (error != 0) {
      instead = {Kind::failed, 0, error};
      return false;
    }
  }
}

void InputReader::took(std::size_t count, const Modes& modes, bool asLines) {
  begin_ = 0;
  end_ = count;
  if (kind_ != InputKind::terminal) {
    return;
  }
  mode_ = modes.knownAfter ? modes.after : modes.before;
  // A whole line only where the terminal handed on lines all through the
  // read: a mode changed while it was read may have given keys.
  if (!asLines || !modes.knownAfter || !readsLines(modes.after)) {
    line_ = Line::keys;
    return;
  }
  const char last = buffer_[count - 1];
  if (endsLine(last, modes.before) || endsLine(last, modes.after)) {
    line_ = Line::ended;
  } else if (count == buffer_.size()) {
    line_ = Line::goesOn;
  } else {
    line_ = Line::cut;
  }
}

void InputReader::lineEnded(char c) { echo_ = echoOf(c, mode_, line_ == Line::keys); }

ReplyReader::Next InputReader::restOfLine() {
  // The character that ended the reply may have ended its line too.
  if (line_ == Line::keys && (last_.c == '\r' || last_.c == '\n')) {
    lineEnded(last_.c);
    return {Kind::end};
  }
  for (;;) {
    if (line_ == Line::keys) {
      while (begin_ < end_) {
        const char c = buffer_[begin_++];
        if (c == '\r' || c == '\n') {
          lineEnded(c);
          return {Kind::end};
        }
        if (c == ctrlC || c == ctrlD) {
          return {Kind::cancelled};
        }
      }
    } else {
      begin_ = end_;  // a whole line's rest
      if (line_ == Line::ended) {
        lineEnded(buffer_[end_ - 1]);
        return {Kind::end};
      }
      if (line_ == Line::cut) {
        return {Kind::end};
      }
    }
    // The year is read by now: the end of the input or a failure only ends
    // the line.
    Next instead;
    if (!fill(instead)) {
      return instead.startsOver() ? remember(instead) : Next{Kind::end};
    }
  }
}

ReplyReader::Next InputReader::finishReply() {
  Next result{Kind::end};
  const bool character = last_.kind == Kind::character;
  switch (kind_) {
    case InputKind::file: {
      // What was read past the reply, the character that ended it included.
      const std::size_t unused = end_ - begin_ + (character ? 1 : 0);
      const int error = unused > 0 ? port_.giveBack(unused) : 0;
      if (error != 0) {
        result = {Kind::failed, 0, error};
      }
      break;
    }
    case InputKind::stream:
      if (character && last_.c == '\r') {
        port_.takeLineFeed();
      }
      break;
    case InputKind::terminal:
      if (character) {
        result = restOfLine();
        if (result.startsOver()) {
          return result;  // read on
        }
      }
      break;
  }
  port_.release();
  return result;
}

}  // namespace yearcal
