// A reply in memory, for the dialogue without a platform: its characters,
// and the events that a platform's reader gives, where a script puts them.
// For the tests, the fuzzer and the probe.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "run.hpp"

namespace yearcal::test {

// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, destroyed where it is made
class ScriptedReply final : public ReplyReader {
 public:
  using Kind = Next::Kind;

  // Text, handed on a character at a time, or one event.
  struct Step {
    Kind kind = Kind::character;
    std::string_view text;
    int error = 0;  // of a failed read
  };

  explicit ScriptedReply(std::string_view text) : steps_{{Kind::character, text}} {}
  explicit ScriptedReply(std::vector<Step> steps) : steps_(std::move(steps)) {}
  // As above, and finish() gives these in turn before `end`.
  ScriptedReply(std::vector<Step> steps, std::deque<Next> finishes)
      : steps_(std::move(steps)), finishes_(std::move(finishes)) {}

  void asking() override {}

  Next next() override {
    while (step_ < steps_.size()) {
      Step& s = steps_[step_];
      if (s.kind != Kind::character) {
        ++step_;
        return last_ = {s.kind, 0, s.error};
      }
      if (!s.text.empty()) {
        ++used_;
        last_ = {Kind::character, s.text.front()};
        s.text.remove_prefix(1);
        return last_;
      }
      ++step_;
    }
    return last_ = {Kind::end};
  }

  // As from a file: the character that ended the reply is given back.
  Next finish() override {
    if (last_.kind == Kind::character) {
      --used_;
      last_ = {Kind::end};
    }
    finishedAt_.push_back(used_);
    if (finishes_.empty()) {
      return {Kind::end};
    }
    const Next n = finishes_.front();
    finishes_.pop_front();
    return n;
  }

  [[nodiscard]] Echo echo() const override { return echo_; }
  // Where the terminal's echo of the reply is said to have left the cursor.
  void echoes(Echo echo) { echo_ = echo; }

  // How many characters the reply took.
  [[nodiscard]] std::size_t used() const { return used_; }
  // used() at each call of finish().
  [[nodiscard]] const std::vector<std::size_t>& finishedAt() const { return finishedAt_; }

 private:
  std::vector<Step> steps_;
  std::deque<Next> finishes_;
  std::size_t step_ = 0;
  std::size_t used_ = 0;
  Next last_;
  std::vector<std::size_t> finishedAt_;
  Echo echo_;
};

}  // namespace yearcal::test
