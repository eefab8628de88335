// Standard input in memory, for the reply's reader without a platform: the
// reads it gives, the terminal's mode around each, and the continues that
// come between them, where a script puts them. For the tests and the
// fuzzer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reply.hpp"
#include "run.hpp"

namespace yearcal::test {

// As cfmakeraw leaves a terminal: keys as typed, no echo, no output
// processing; reads wait for `vmin` keys.
inline TerminalMode rawMode(unsigned char vmin = 1) {
  TerminalMode m;
  m.icanon = false;
  m.iexten = false;
  m.vmin = vmin;
  m.echo = false;
  m.icrnl = false;
  m.opost = false;
  return m;
}

// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class ScriptedInput final : public InputPort {
 public:
  using Mode = std::optional<TerminalMode>;  // none: the terminal hung up

  struct Step {
    enum class Kind {
      // Reads, in turn. `text` is given as far as a read asks for it, the
      // rest by the next: as a terminal hands on the rest of its line.
      data,
      end,  // a read of nothing
      nothingYet,
      interrupted,
      failed,  // with `error`
      // Between reads: the reader hears of them when it next asks.
      continued,  // a continue was caught
      held,       // one was caught in a write of the question, which it held
      background,
      foreground,
      // The question is asked (again) here: the continues before it came
      // before the question; those after it, after. Where none is, the first
      // question is asked before the script starts.
      asked,
      waitFails,  // the next wait fails with `error`
    };
    Kind kind = Kind::data;
    std::string_view text;
    Mode before = TerminalMode{};  // the terminal's mode before the read
    Mode after = TerminalMode{};   // and after it
    int error = 0;
    // data: a message, as a packet pipe or a datagram socket gives one:
    // a read too small for it loses the rest.
    bool message = false;
  };

  explicit ScriptedInput(std::vector<Step> steps, bool crLfStreams = false)
      : steps_(std::move(steps)), crLf_(crLfStreams) {}

  Read read(char* into, std::size_t size) override {
    while (at_ < steps_.size() && !isRead(steps_[at_].kind)) {
      take(steps_[at_++].kind);  // an `asked` or a failing wait out of place counts for nothing
    }
    afterRead_ = true;
    sizes_.push_back(size);
    if (at_ == steps_.size()) {
      lastAfter_ = std::nullopt;  // run out: as a terminal that hung up
      given_.push_back({Read::Kind::end, {}, std::nullopt, std::nullopt});
      return {};
    }
    Step& s = steps_[at_];
    lastAfter_ = s.after;
    if (s.kind != Step::Kind::data || s.text.empty()) {
      ++at_;
      given_.push_back({readKind(s.kind), {}, s.before, s.after});
      return {readKind(s.kind), 0, s.error};
    }
    const std::size_t n = std::min(size, s.text.size());
    s.text.copy(into, n);
    given_.push_back(
        {Read::Kind::data, std::string(s.text.substr(0, n)), s.before, s.after, s.message});
    lost_ += s.message ? s.text.substr(n) : std::string_view{};
    s.text.remove_prefix(s.message ? s.text.size() : n);
    if (s.text.empty()) {
      ++at_;
    }
    return {Read::Kind::data, n};
  }

  bool mode(TerminalMode& now) override {
    const Mode m = afterRead_ ? lastAfter_ : nextReadsMode();
    afterRead_ = false;
    now = m.value_or(TerminalMode{});
    return m.has_value();
  }

  // Whether the next read's data is a message; unknown, as of a pipe that
  // holds nothing yet, where a read that finds nothing comes first, which
  // this takes instead.
  Messages messages() override {
    while (at_ < steps_.size() && !isRead(steps_[at_].kind)) {
      take(steps_[at_++].kind);
    }
    if (at_ < steps_.size() && steps_[at_].kind == Step::Kind::nothingYet) {
      ++at_;
      return Messages::unknown;
    }
    return at_ < steps_.size() && steps_[at_].message ? Messages::yes : Messages::no;
  }

  int wait(bool brief) override {
    ++waits_;
    briefWaits_ += brief ? 1 : 0;
    if (at_ < steps_.size() && steps_[at_].kind == Step::Kind::waitFails) {
      return steps_[at_++].error;
    }
    return 0;
  }

  int giveBack(std::size_t count) override {
    givenBack_ += count;
    return 0;
  }

  // As on Windows, where a stream's CR LF is one line end.
  void takeLineFeed() override {
    if (crLf_ && at_ < steps_.size() && steps_[at_].kind == Step::Kind::data &&
        steps_[at_].text.substr(0, 1) == "\n") {
      steps_[at_].text.remove_prefix(1);
      at_ += steps_[at_].text.empty() ? 1U : 0U;
    }
  }

  // The events up to the next `asked`, if only events come before it,
  // came before the question.
  int asking() override {
    skipEvents(true);
    return continues_;
  }
  int continues() override {
    skipEvents(false);
    return continues_;
  }
  int continuesBeforeOutput() override { return held_; }
  bool inForeground() override { return foreground_; }
  void release() override { ++releases_; }

  // What is left unread of the script's data.
  [[nodiscard]] std::string unread() const {
    std::string rest;
    for (std::size_t i = at_; i < steps_.size(); ++i) {
      rest += steps_[i].text;
    }
    return rest;
  }
  [[nodiscard]] const std::vector<std::size_t>& readSizes() const { return sizes_; }
  // What each read gave, with the modes around it.
  struct Given {
    Read::Kind kind;
    std::string text;
    Mode before;
    Mode after;
    bool message = false;
  };
  [[nodiscard]] const std::vector<Given>& given() const { return given_; }
  [[nodiscard]] std::size_t givenBack() const { return givenBack_; }
  // What reads too small for their message lost of it.
  [[nodiscard]] const std::string& lost() const { return lost_; }
  [[nodiscard]] int waits() const { return waits_; }
  [[nodiscard]] int briefWaits() const { return briefWaits_; }
  [[nodiscard]] int releases() const { return releases_; }

 private:
  static bool isRead(Step::Kind k) { return k <= Step::Kind::failed; }

  // The mode before the next read; none when the script has run out.
  [[nodiscard]] Mode nextReadsMode() const {
    std::size_t i = at_;
    while (i < steps_.size() && !isRead(steps_[i].kind)) {
      ++i;
    }
    return i < steps_.size() ? steps_[i].before : Mode{};
  }

  static Read::Kind readKind(Step::Kind k) {
    switch (k) {
      case Step::Kind::end:
        return Read::Kind::end;
      case Step::Kind::nothingYet:
        return Read::Kind::nothingYet;
      case Step::Kind::interrupted:
        return Read::Kind::interrupted;
      case Step::Kind::failed:
        return Read::Kind::failed;
      default:
        return Read::Kind::end;  // data with no text: a read of nothing
    }
  }

  // An event between reads.
  void take(Step::Kind k) {
    continues_ += k == Step::Kind::continued || k == Step::Kind::held ? 1 : 0;
    held_ = k == Step::Kind::held ? continues_ : held_;
    foreground_ = k == Step::Kind::background ? false : k == Step::Kind::foreground || foreground_;
  }

  // Takes the events at the head of the script; up to and through an
  // `asked` when `asking`, else up to it.
  void skipEvents(bool asking) {
    if (asking) {
      std::size_t i = at_;
      while (i < steps_.size() && !isRead(steps_[i].kind) && steps_[i].kind != Step::Kind::asked) {
        ++i;
      }
      if (i == steps_.size() || steps_[i].kind != Step::Kind::asked) {
        return;  // no question here: what comes, comes after it
      }
    }
    while (at_ < steps_.size() && !isRead(steps_[at_].kind) &&
           steps_[at_].kind != Step::Kind::waitFails) {
      const Step::Kind k = steps_[at_].kind;
      if (k == Step::Kind::asked) {
        if (asking) {
          ++at_;
        }
        return;
      }
      ++at_;
      take(k);
    }
  }

  std::vector<Step> steps_;
  bool crLf_;
  std::size_t at_ = 0;
  bool afterRead_ = false;
  Mode lastAfter_;
  int continues_ = 0;
  int held_ = 0;
  bool foreground_ = true;
  std::vector<std::size_t> sizes_;
  std::vector<Given> given_;
  std::size_t givenBack_ = 0;
  std::string lost_;
  int waits_ = 0;
  int briefWaits_ = 0;
  int releases_ = 0;
};

// The reader over a scripted input, as the dialogue sees it, with a log of
// what it gave: each character as itself, and for what came instead: $ the
// end, ? asked again, ~ started over, ^ cancelled, ! failed; what finish()
// gave after a /.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class WatchedReader final : public ReplyReader {
 public:
  WatchedReader(ScriptedInput& input, InputKind kind, bool questionSeen = true)
      : input_(input), reader_(input, kind, questionSeen) {}

  void asking() override { reader_.asking(); }
  Next next() override {
    const std::size_t reads = input_.given().size();
    const Next n = note(reader_.next());
    calls_.push_back({n, false, input_.given().size(), reads});
    return n;
  }
  Next finish() override {
    log_ += '/';
    const std::size_t reads = input_.given().size();
    const Next n = note(reader_.finish());
    calls_.push_back({n, true, input_.given().size(), reads});
    return n;
  }
  [[nodiscard]] Echo echo() const override { return reader_.echo(); }

  [[nodiscard]] const std::string& log() const { return log_; }

  // Each call, what it gave, and how many reads had been made when it gave
  // it, and when it began.
  struct Call {
    Next given;
    bool finish;
    std::size_t reads;
    std::size_t readsBefore;
  };
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }

 private:
  Next note(Next n) {
    constexpr std::string_view codes = "$!^?~";  // in the order of Next::Kind after `character`
    log_ += n.kind == Next::Kind::character ? n.c : codes[static_cast<std::size_t>(n.kind) - 1];
    return n;
  }

  ScriptedInput& input_;
  InputReader reader_;
  std::string log_;
  std::vector<Call> calls_;
};

}  // namespace yearcal::test
