#include "reply.hpp"

#include <algorithm>
#include <cstdint>

namespace yearcal {

namespace {

using Kind = ReplyReader::Next::Kind;
using Read = InputPort::Read;
using Echo = ReplyReader::Echo;
using Cursor = Echo::Cursor;

// A Ctrl-C or Ctrl-D byte cancels the reply: a terminal that reads keys
// hands them on as typed, instead of a signal or an end of input.
constexpr bool cancels(char c) { return c == '\x03' || c == '\x04'; }

// A line of keys ends at Enter, whichever of CR and LF it gives.
constexpr bool endsKeys(char c) { return c == '\r' || c == '\n'; }

// A read hands on one line whole: ICANON, and no EXTPROC, with which lines
// are edited elsewhere and keys come as they are typed.
constexpr bool readsLines(const TerminalMode& m) { return m.icanon && !m.extproc; }

// Without ICANON and with VMIN 0, a read that finds no key returns at once
// with none: that is not the end of the input.
constexpr bool returnsAtOnce(const TerminalMode& m) { return !m.icanon && m.vmin == 0; }

// Linux's poll and select see such a terminal readable only once VMIN keys
// are there, though a read takes what there is: a wait looks again soon.
constexpr bool waitsMissKeys(const TerminalMode& m) {
  return !readsLines(m) && m.vtime == 0 && m.vmin > 1;
}

// Whether `c` ends a line: LF, VEOL, or VEOL2 with IEXTEN. A slot that
// holds _POSIX_VDISABLE is off.
constexpr bool endsLine(char c, const TerminalMode& m) {
  const auto in = [c, &m](unsigned char slot) {
    return slot != m.vdisable && static_cast<unsigned char>(c) == slot;
  };
  return c == '\n' || in(m.veol) || (m.iexten && in(m.veol2));
}

// Where the cursor is once the terminal has echoed `c` from `at`, in mode
// `m`; `keys`: read as keys. The terminal echoes a character as it was
// typed, and when it was typed: a CR is a bare CR whatever made it one
// (Enter without ICRNL, Ctrl-J with INLCR), and echoed as such wherever
// echo is on without ECHOCTL.
Echo echoed(Echo at, char c, const TerminalMode& m, bool keys) {
  const auto u = static_cast<unsigned char>(c);
  const auto moved = [&at](Cursor to) {
    at.cursor = to;
    at.columns = 0;
    return at;
  };
  // Down a row, and no nearer its start.
  const auto down = [&] {
    return at.cursor == Cursor::afterReply ? moved(Cursor::belowReply) : at;
  };
  // A line feed or a carriage return as the terminal shows it: with OPOST,
  // LF as CR LF with ONLCR, and CR as LF with OCRNL.
  const auto lineFeed = [&] { return m.opost && m.onlcr ? moved(Cursor::rowStart) : down(); };
  const auto carriageReturn = [&] {
    if (m.opost && m.ocrnl) {
      return down();
    }
    return at.cursor == Cursor::afterReply   ? moved(Cursor::unknown)  // over the question
           : at.cursor == Cursor::belowReply ? moved(Cursor::rowStart)
                                             : at;
  };
  // Text that takes `columns`: past the reply on its row; elsewhere on a
  // row of its own, which no painting may erase.
  const auto text = [&](std::int32_t columns) {
    if (at.cursor != Cursor::afterReply) {
      return moved(Cursor::unknown);
    }
    at.columns += columns;
    return at;
  };
  if (c == '\n') {
    // A line's LF is echoed as it is, with ECHONL alone too. As a key, a
    // typed LF shows as ^J with ECHOCTL, but one that ICRNL made of
    // Enter's CR is echoed as LF.
    if (keys ? !m.echo : !(m.echo || m.echonl)) {
      return at;
    }
    return keys && m.echoctl && !m.icrnl ? text(2) : lineFeed();
  }
  if (!m.echo) {
    return at;
  }
  if (u >= 0x20 && u < 0x7f) {
    return text(1);
  }
  if (u == 0x7f || (u < 0x20 && c != '\t')) {
    // Shown as ^X with ECHOCTL; as itself without, where a CR goes back and
    // the rest does what the terminal makes of it.
    return m.echoctl ? text(2) : c == '\r' ? carriageReturn() : moved(Cursor::unknown);
  }
  return moved(Cursor::unknown);  // a tab, or a byte of a character past ASCII: width unknown
}

}  // namespace

ReplyReader::Next InputReader::remember(Next n) {
  last_ = n;
  return n;
}

ReplyReader::Next InputReader::nextCharacter() {
  if (begin_ == end_) {
    Next instead;
    if (!fill(instead)) {
      return remember(instead);
    }
  }
  const char c = buffer_[begin_++];
  if (line_ == Line::keys && cancels(c)) {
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
      echo_ = {};  // the question comes again, and the reply after it
      instead = {seen_ ? Kind::askedAgain : Kind::startedOver};
      return false;
    }
    // A file gives back what it gave too many, a terminal that hands on
    // lines gives one per read, and a stream that keeps messages one per
    // read, whole; anything else is read a byte at a time, so that what
    // follows the reply stays for the next reader. The mode is the
    // terminal's of this moment: a pager may change it at any time.
    Modes modes;
    bool whole = false;
    bool judged = true;
    switch (kind_) {
      case InputKind::file:
        whole = true;
        break;
      case InputKind::stream: {
        const InputPort::Messages messages = port_.messages();
        whole = messages == InputPort::Messages::yes;
        judged = messages != InputPort::Messages::unknown;
        break;
      }
      case InputKind::terminal:
        modes.knownBefore = port_.mode(modes.before);
        whole = modes.knownBefore && readsLines(modes.before);
        break;
    }
    const std::size_t want = whole ? buffer_.size() : 1;
    // A pipe with nothing yet to judge by is read once it has something.
    const Read got = judged ? port_.read(buffer_.data(), want) : Read{Read::Kind::nothingYet};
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

void InputReader::took(std::size_t count, const Modes& modes, bool whole) {
  begin_ = 0;
  end_ = count;
  if (kind_ != InputKind::terminal) {
    line_ = whole && kind_ == InputKind::stream ? Line::message : Line::none;
    return;
  }
  mode_ = modes.knownAfter ? modes.after : modes.before;
  // A whole line only where the terminal handed on lines all through the
  // read: a mode changed while it was read may have given keys.
  if (!whole || !modes.knownAfter || !readsLines(modes.after)) {
    line_ = Line::keys;
  } else {
    const char last = buffer_[count - 1];
    if (endsLine(last, modes.before) || endsLine(last, modes.after)) {
      line_ = Line::ended;
    } else if (count == buffer_.size()) {
      line_ = Line::goesOn;
    } else {
      line_ = Line::cut;
    }
  }
  // All of the chunk was echoed as it was typed, what the reply leaves of
  // it too; with EXTPROC, by the editor elsewhere.
  if (mode_.extproc) {
    return;
  }
  if (line_ == Line::cut && mode_.echo) {
    echo_ = {Cursor::unknown, 0};  // maybe never echoed: typed ahead
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      echo_ = echoed(echo_, buffer_[i], mode_, line_ == Line::keys);
    }
  }
}

ReplyReader::Next InputReader::restOfLine() {
  // The character that ended the reply may have ended its line too.
  if (line_ == Line::keys && endsKeys(last_.c)) {
    return {Kind::end};
  }
  for (;;) {
    if (line_ == Line::keys) {
      while (begin_ < end_) {
        const char c = buffer_[begin_++];
        if (endsKeys(c)) {
          return {Kind::end};
        }
        if (cancels(c)) {
          return {Kind::cancelled};
        }
      }
    } else {
      begin_ = end_;  // a whole line's rest
      if (line_ == Line::ended || line_ == Line::cut) {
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
      // A message's rest is lost whatever it holds.
      if (character && last_.c == '\r' && line_ != Line::message) {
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
