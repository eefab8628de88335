// A program run in a process of its own, its standard streams connected as
// a test asks: the real program as a user or a script would run it. One
// helper starts it, waits for its end and returns its status, its standard
// output and error, and what it left of its input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yearcal::test {

// A child's environment, nullopt for a variable unset.
using Environment = std::map<std::string, std::optional<std::string>>;

// A user that a child runs as: its ids, looked up before the fork.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
};

// What a child runs, besides its standard streams.
struct Child {
  std::vector<std::string> argv{YEARCAL_PROGRAM};
  Environment env;
  std::vector<int> ignored;  // signals ignored at the start, as after trap '' SIG
  std::optional<User> user;  // another user than the tests', without supplementary groups
};

// In a child after fork(): SIGPIPE at its default, whatever the tests'
// own parent left, the signals `child.ignored` ignored, no core files, the
// environment changed as it says, `child.user`'s ids (status 126 where
// they are refused); then runs argv[0], found on PATH.
[[noreturn]] void execChild(const Child& child);

// How the program's standard input is connected.
enum class Stdin {
  file,             // a regular file holding the input
  pipe,             // the input written in before the start, the writer gone
  socket,           // the same, on a socket whose peer shut its writing side
  latePipe,         // a non-blocking pipe that gets the input once the program waits
  silentPipe,       // a pipe that stays open and empty: a reply that never comes
  nonBlockingPipe,  // pipe, left non-blocking
  // A socket, blocking or not, that its peer resets (closes with data
  // unread) once the program waits.
  resetSocket,
  resetNonBlockingSocket,
  directory,  // "/": a read fails
  closed,
  // A pty's master: the input written to its slave before the start, as
  // the pty's program would write it (LF turned into CR LF), the slave
  // open until the end.
  ptyMaster,
  // Inputs that keep message boundaries, `messages` written in before the
  // start, one message each: a socket of packets whose peer shut its
  // writing side, a datagram socket whose peer stays, and a packet pipe
  // (O_DIRECT) whose writer is gone.
  seqpacketSocket,
  datagramSocket,
  packetPipe,
};

// How the program's standard output is connected.
enum class Stdout {
  captured,     // a pipe that the test reads to the end
  fullPipe,     // a non-blocking pipe, full at the start, read once the program waits for room
  devFull,      // /dev/full: every write fails
  closed,       // no standard output at all
  brokenPipe,   // a pipe that nobody reads, SIGPIPE ignored: a write error
  limitedFile,  // a file that may grow to `room` bytes (RLIMIT_FSIZE)
  // A pipe with room for `room` bytes, which the test does not read: once
  // the program is stuck writing more, the test takes what is in it
  // without making room, and then leaves (closes its end) or sends the
  // program `signalWhenStuck`.
  narrowPipe,
};

struct Launch {
  Child child;
  std::string input;
  std::vector<std::string> messages;  // for the inputs that keep message boundaries
  Stdin stdinFrom = Stdin::file;
  Stdout stdoutTo = Stdout::captured;
  std::size_t room = 0;     // limitedFile and narrowPipe: how much output fits
  int signalWhenStuck = 0;  // narrowPipe: sent instead of leaving
};

struct Exit {
  bool timedOut = false;  // still running after 20 s, and killed
  bool exited = false;    // false: killed by a signal
  int code = -1;          // exit status, or the signal's number
  std::string out;
  std::string err;
  long inputConsumed = -1;                // file: where the program left its offset
  std::string inputLeft;                  // pipe, socket, pty: what it left for the next reader
  std::vector<std::string> messagesLeft;  // the messages it left, each whole
};

// Runs a program to the end, for at most 20 s, and returns how it ended and
// what it wrote.
Exit launch(const Launch& how);

// A new folder of the tests' own, removed with all it holds when the test
// ends, however it ends.
class Folder {
 public:
  explicit Folder(const std::string& name);
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder(Folder&&) = delete;
  Folder& operator=(Folder&&) = delete;
  ~Folder();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Root opens anything, a terminal that nobody may open included: run by
// root, a test that needs the program shut out runs it as nobody, from a
// copy in a folder of its own that nobody can reach (the build's may be
// below a home that nobody may enter). Run by another user, the program is
// the build's, run as that user.
class AsNobody {
 public:
  explicit AsNobody(const std::string& name);  // the folder's name, as Folder's

  // The program to run: the copy, or the build's.
  [[nodiscard]] const std::string& program() const { return program_; }
  // For Child::user: nobody, where the tests run as root.
  [[nodiscard]] const std::optional<User>& user() const { return user_; }
  // The program as a shell command: under setpriv as nobody, or "$YEARCAL".
  [[nodiscard]] std::string command() const;

 private:
  Folder folder_;
  std::optional<User> user_;
  std::string program_ = YEARCAL_PROGRAM;
};

}  // namespace yearcal::test
