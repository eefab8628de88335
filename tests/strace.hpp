// strace, to hold the program at a chosen moment or count its calls.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace yearcal::test {

// Whether strace can run programs here; else why not.
std::optional<std::string> straceMissing();

// ASAN_OPTIONS for a program run under strace: LeakSanitizer cannot work
// under ptrace, and a sanitized program traced by strace leaves it out.
std::string withoutLeakCheck();

// Whether strace holds the process at the call that `delay` names ("CALL:"
// and what follows), as it does while it delays it.
bool heldIn(pid_t pid, const std::string& delay);

// `delay` with its time `factor` times as long.
std::string lengthened(const std::string& delay, int factor);

// strace attached to a program, delaying one of its calls (`delay`: strace's
// "CALL:delay_...", such as "read:delay_enter=300000:when=1"), until the
// program ends or this does.
class Tracer {
 public:
  // `program` waits for input.
  Tracer(pid_t program, const std::string& delay);
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  Tracer(Tracer&&) = delete;
  Tracer& operator=(Tracer&&) = delete;
  ~Tracer();

  // Waits until strace holds the program: it has stopped it, and let it go
  // back to sleep in its wait, so that what is typed now wakes it under
  // strace. Traced is not enough: strace seizes it first and stops it
  // after, and input in between is read untraced. False when it does not
  // come, and gone() when strace has given up, as where it may not attach.
  [[nodiscard]] bool attached();
  [[nodiscard]] bool gone() const { return gone_; }

 private:
  pid_t program_;
  unsigned long long asleepBefore_;  // the times the program went to sleep before strace came
  pid_t pid_;
  bool gone_ = false;  // strace has ended, and was reaped
};

}  // namespace yearcal::test
