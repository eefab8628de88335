// Programs on pseudo-terminals: each the leader of a session of its own, as
// a terminal window's shell is; an interactive bash with job control on
// one; killing all that a session started; and waiting until something
// holds.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launch.hpp"

namespace yearcal::test {

// Polls `condition` every 10 ms; true once it holds, false after `limit`.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The processes of a session, as /proc lists them.
std::vector<pid_t> sessionMembers(pid_t session);

// A process of the session named `name` that has not ended, or -1.
pid_t liveInSession(pid_t session, const std::string& name);

// Kills every process of the session, so that nothing a test started, a
// stopped job of its shell included, outlives it.
void killSession(pid_t session);

// Waits until the process is in `state` ('T' stopped, 'S' asleep ...). A
// traced process that stops is 't'.
bool inState(pid_t pid, char state);

// Waits until it sleeps waiting for input (procstate.hpp's asleepInWait).
bool blockedInWait(pid_t pid);

// Waits until it is in a write.
bool blockedInWrite(pid_t pid);

// Waits until its output is held: in a write, or, where standard output
// does not block, asleep in a poll for room.
bool blockedOnOutput(pid_t pid);

// A terminal of a type that wants colours.
inline const Environment xterm{{"TERM", "xterm"}, {"NO_COLOR", std::nullopt}};

// How to start a program on a new pseudo-terminal.
struct TerminalSetup {
  Child child{.env = xterm};
  bool nonBlocking = false;  // the terminal left O_NONBLOCK, as a crashed program may leave it
  // The terminal cannot be opened by its name, as another user's; by root
  // it can, who runs the program as AsNobody's user.
  bool unopenable = false;
  std::optional<termios> modes;  // the terminal's settings, where not a new terminal's
  unsigned short columns = 0;    // the terminal's width; 0: unknown
};

// A program with its standard streams on a new pseudo-terminal, as the
// leader of a session of its own. Ending, it kills what is left of the
// session.
class TerminalRun {
 public:
  explicit TerminalRun(const TerminalSetup& setup);
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  TerminalRun(TerminalRun&&) = delete;
  TerminalRun& operator=(TerminalRun&&) = delete;
  ~TerminalRun();

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  void type(const std::string& keys) const;

  // Reads until `text` is on the screen at or after `from`, the terminal
  // closes or 10 s pass. Returns where it starts, or npos.
  std::size_t readUntil(const std::string& text, std::size_t from = 0);

  // Reads to the end and returns the wait status, or -1 when the program
  // has not ended within 10 s.
  int finish();

  // The wait status once the program has ended, or -1 when it is still
  // running after `limit`. What is left of its session goes first, while
  // the unreaped leader keeps the session's id from being another's.
  int reap(std::chrono::milliseconds limit);

  // Closes the terminal, as when its window is closed, and returns the wait status.
  int hangUp();

  void signal(int sig) const;

  // Gives the terminal a new width, as when its window is resized.
  void resize(unsigned short columns) const;

  // Everything the terminal was sent so far, as its bytes.
  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  bool readSome();

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

bool exitedWith(int status, int code);
bool killedBy(int status, int sig);

// An interactive bash with job control, on its own terminal, where the
// program is started as a person would start it: as "$YEARCAL".
class Shell {
 public:
  static constexpr const char* prompt = "[yearcal-test]$ ";

  // `lineEditing`: bash edits its lines with readline, holding the
  // terminal raw and unechoed while it reads one, as at a person's prompt;
  // else it reads them as the terminal hands them on.
  explicit Shell(const std::string& folder = ".", bool lineEditing = false);

  [[nodiscard]] bool ready() const { return ready_; }

  // Types a line; returns the position on the screen after its echo.
  std::size_t enter(const std::string& line);

  // Waits for `text` at or after `from`; returns its position, or npos.
  std::size_t waitFor(const std::string& text, std::size_t from);

  void type(const std::string& keys) { run_.type(keys); }

  // The pid of the yearcal that the shell started, or -1.
  [[nodiscard]] pid_t program() const;
  // The shell's own.
  [[nodiscard]] pid_t pid() const { return run_.pid(); }

  // The status of the last command, as $? tells it; returns once the shell
  // shows its prompt again.
  std::string lastStatus();

  // Returns once the shell has run a command typed now, reported what its
  // jobs did meanwhile and shown its prompt again: keys typed after it
  // cannot land in the middle of what it writes. Its position on the screen,
  // or npos.
  std::size_t sync();

  [[nodiscard]] const std::string& screen() const { return run_.screen(); }

 private:
  TerminalRun run_;
  bool ready_;
  int syncs_ = 0;
};

}  // namespace yearcal::test
