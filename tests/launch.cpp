#include "launch.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "procstate.hpp"

namespace yearcal::test {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A descriptor of the test's own, closed when it goes. Made close-on-exec,
// so that the child holds only the ends it is given: a pipe whose writer
// the child kept open would never end.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {
    if (fd_ < 0) {
      throw std::runtime_error("no descriptor: " + std::string(std::strerror(errno)));
    }
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

// Both ends of a new pipe, or of a new pair of sockets.
std::pair<Fd, Fd> makePipe() {
  int ends[2] = {-1, -1};
  if (pipe(ends) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

std::pair<Fd, Fd> makeSockets(int type = SOCK_STREAM) {
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, type, 0, ends) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  return {Fd(ends[0]), Fd(ends[1])};
}

// A new file, already unlinked.
Fd temporaryFile() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) {
    throw std::runtime_error("tmpfile failed");
  }
  Fd fd(dup(fileno(f)));
  std::fclose(f);
  return fd;
}

void setNonBlocking(int fd, bool on = true) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

void writeAll(int fd, const std::string& text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write " + std::to_string(text.size()) + " bytes");
  }
}

// Everything a descriptor gives until its end, or until the deadline.
std::string readToEnd(int fd, Clock::time_point deadline = Clock::time_point::max()) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (deadline != Clock::time_point::max() &&
        (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)) {
      break;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The whole of a file, from its start.
std::string contents(int fd) {
  lseek(fd, 0, SEEK_SET);
  return readToEnd(fd);
}

// Whether the child has gone, or is in one of `calls`, asleep, until the deadline.
void waitUntilAsleep(pid_t child, std::initializer_list<long> calls, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const auto fields = procStat(child);
    if (fields.empty() || fields[0] == "Z" || (fields[0] == "S" && inCall(child, calls))) {
      return;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
}

void waitUntilWaiting(pid_t child, Clock::time_point deadline) {
  while (Clock::now() < deadline && !asleepInWait(child)) {
    const auto fields = procStat(child);
    if (fields.empty() || fields[0] == "Z") {
      return;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
}

// The test's side of one of the child's standard streams. Each kind of
// input and output below is one small class: what it makes before the
// start, what the child gets, what the test does while the program runs,
// and what it reads once it has ended.
class Stream {
 public:
  // `childEnd`: what the child's stream becomes; none: it is closed there.
  explicit Stream(Fd childEnd = {}) : childEnd_(std::move(childEnd)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  Stream(Stream&&) = delete;
  Stream& operator=(Stream&&) = delete;
  virtual ~Stream() = default;

  // In the child: makes `fd` (its standard input or output) the child's end.
  virtual void connect(int fd) const {
    if (childEnd_.get() < 0) {
      close(fd);
    } else {
      dup2(childEnd_.get(), fd);
    }
  }
  // In the test, once the child runs.
  virtual void started(pid_t /*child*/, Clock::time_point /*deadline*/) {}
  // An output: what the program writes, read while it runs.
  virtual std::string written(pid_t /*child*/, Clock::time_point /*deadline*/) { return ""; }
  // Once it has ended: what it left of an input, or wrote to a file.
  virtual void ended(Exit& /*result*/) {}

 protected:
  [[nodiscard]] int childEnd() const { return childEnd_.get(); }
  // The test lets go of its copy, so that the pipe ends with the child's.
  void releaseChildEnd() { childEnd_.reset(); }

 private:
  Fd childEnd_;
};

// --- Standard input ----------------------------------------------------------

class FileInput final : public Stream {
 public:
  explicit FileInput(const std::string& input) : Stream(temporaryFile()) {
    writeAll(childEnd(), input);
    lseek(childEnd(), 0, SEEK_SET);
  }
  // The child's standard input shares this descriptor, and so its offset.
  void ended(Exit& result) override { result.inputConsumed = lseek(childEnd(), 0, SEEK_CUR); }
};

// All the input there before the start, and then its end.
class FilledInput final : public Stream {
 public:
  FilledInput(const std::string& input, bool socket, bool nonBlocking)
      : FilledInput(socket ? makeSockets() : makePipe(), input, socket, nonBlocking) {}
  void ended(Exit& result) override { result.inputLeft = readToEnd(childEnd()); }

 private:
  FilledInput(std::pair<Fd, Fd> ends, const std::string& input, bool socket, bool nonBlocking)
      : Stream(std::move(ends.first)) {
    if (input.size() > 60000) {
      throw std::runtime_error("more input than a pipe holds");
    }
    writeAll(ends.second.get(), input);
    if (socket) {
      shutdown(ends.second.get(), SHUT_WR);
      writer_ = std::move(ends.second);  // open until the end: a close would reset the socket
    }
    if (nonBlocking) {
      setNonBlocking(childEnd());
    }
  }

  Fd writer_;
};

class LateInput final : public Stream {
 public:
  explicit LateInput(std::string input) : LateInput(makePipe(), std::move(input)) {}
  void started(pid_t child, Clock::time_point deadline) override {
    waitUntilWaiting(child, deadline);
    writeAll(writer_.get(), input_);
    writer_.reset();
  }
  void ended(Exit& result) override { result.inputLeft = readToEnd(childEnd()); }

 private:
  LateInput(std::pair<Fd, Fd> ends, std::string input)
      : Stream(std::move(ends.first)), writer_(std::move(ends.second)), input_(std::move(input)) {
    setNonBlocking(childEnd());
  }

  Fd writer_;
  std::string input_;
};

class SilentInput final : public Stream {
 public:
  SilentInput() : SilentInput(makePipe()) {}
  void ended(Exit& result) override {
    writer_.reset();
    result.inputLeft = readToEnd(childEnd());
  }

 private:
  explicit SilentInput(std::pair<Fd, Fd> ends)
      : Stream(std::move(ends.first)), writer_(std::move(ends.second)) {}

  Fd writer_;  // open for the whole run
};

class ResetInput final : public Stream {
 public:
  explicit ResetInput(bool nonBlocking) : ResetInput(makeSockets(), nonBlocking) {}
  void started(pid_t child, Clock::time_point deadline) override {
    waitUntilWaiting(child, deadline);
    peer_.reset();
  }
  void ended(Exit& result) override { result.inputLeft = readToEnd(childEnd()); }

 private:
  ResetInput(std::pair<Fd, Fd> ends, bool nonBlocking)
      : Stream(std::move(ends.first)), peer_(std::move(ends.second)) {
    // Data the peer will not have read when it closes: the close resets.
    writeAll(childEnd(), "u");
    if (nonBlocking) {
      setNonBlocking(childEnd());
    }
  }

  Fd peer_;
};

class PtyMasterInput final : public Stream {
 public:
  explicit PtyMasterInput(const std::string& input) : PtyMasterInput(openPty(), input) {}
  void ended(Exit& result) override {
    setNonBlocking(childEnd());
    result.inputLeft = readToEnd(childEnd());
  }

 private:
  static std::pair<Fd, Fd> openPty() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed: " + std::string(std::strerror(errno)));
    }
    return {Fd(master), Fd(slave)};
  }
  PtyMasterInput(std::pair<Fd, Fd> ends, const std::string& input)
      : Stream(std::move(ends.first)), slave_(std::move(ends.second)) {
    writeAll(slave_.get(), input);
  }

  Fd slave_;  // open for the whole run: once it closes, the master's reads give EIO past what it
              // holds
};

// Messages, one a write, which each read of the child takes whole.
class MessageInput final : public Stream {
 public:
  MessageInput(const std::vector<std::string>& messages, Stdin kind)
      : MessageInput(kind == Stdin::packetPipe ? makePipe() : makeSockets(socketType(kind)),
                     messages, kind) {}
  void ended(Exit& result) override {
    setNonBlocking(childEnd());
    std::array<char, 65536> buffer{};
    for (ssize_t n = 0; (n = read(childEnd(), buffer.data(), buffer.size())) > 0;) {
      result.messagesLeft.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  static int socketType(Stdin kind) {
    return kind == Stdin::seqpacketSocket ? SOCK_SEQPACKET : SOCK_DGRAM;
  }
  MessageInput(std::pair<Fd, Fd> ends, const std::vector<std::string>& messages, Stdin kind)
      : Stream(std::move(ends.first)) {
    if (kind == Stdin::packetPipe) {
      fcntl(ends.second.get(), F_SETFL, fcntl(ends.second.get(), F_GETFL) | O_DIRECT);
    }
    for (const std::string& m : messages) {
      writeAll(ends.second.get(), m);
    }
    switch (kind) {
      case Stdin::seqpacketSocket:
        shutdown(ends.second.get(), SHUT_WR);  // then the end of the input
        writer_ = std::move(ends.second);
        break;
      case Stdin::datagramSocket:
        writer_ = std::move(ends.second);  // a datagram socket has no end
        break;
      default:
        break;  // the pipe's writer gone: its end
    }
  }

  Fd writer_;
};

class DirectoryInput final : public Stream {
 public:
  DirectoryInput() : Stream(Fd(open("/", O_RDONLY | O_DIRECTORY))) {}
};

class ClosedStream final : public Stream {};

std::unique_ptr<Stream> input(const Launch& how) {
  switch (how.stdinFrom) {
    case Stdin::file:
      return std::make_unique<FileInput>(how.input);
    case Stdin::pipe:
      return std::make_unique<FilledInput>(how.input, false, false);
    case Stdin::socket:
      return std::make_unique<FilledInput>(how.input, true, false);
    case Stdin::nonBlockingPipe:
      return std::make_unique<FilledInput>(how.input, false, true);
    case Stdin::latePipe:
      return std::make_unique<LateInput>(how.input);
    case Stdin::silentPipe:
      return std::make_unique<SilentInput>();
    case Stdin::resetSocket:
      return std::make_unique<ResetInput>(false);
    case Stdin::resetNonBlockingSocket:
      return std::make_unique<ResetInput>(true);
    case Stdin::ptyMaster:
      return std::make_unique<PtyMasterInput>(how.input);
    case Stdin::seqpacketSocket:
    case Stdin::datagramSocket:
    case Stdin::packetPipe:
      return std::make_unique<MessageInput>(how.messages, how.stdinFrom);
    case Stdin::directory:
      return std::make_unique<DirectoryInput>();
    case Stdin::closed:
      break;
  }
  return std::make_unique<ClosedStream>();
}

// --- Standard output ---------------------------------------------------------

// The reading end of the pipe that the program writes to, and the filler
// bytes that the test put in it before the start.
class OutputPipe {
 public:
  explicit OutputPipe(Fd reader) : reader_(std::move(reader)) {}

  void filled(std::size_t bytes) { filler_ += bytes; }
  [[nodiscard]] std::size_t filler() const { return filler_; }
  [[nodiscard]] int reader() const { return reader_.get(); }
  void leave() { reader_.reset(); }

  // What came after the filler.
  [[nodiscard]] std::string withoutFiller(std::string out) const {
    if (out.compare(0, filler_, std::string(filler_, 'f')) == 0) {
      out.erase(0, filler_);
    }
    return out;
  }

 private:
  Fd reader_;
  std::size_t filler_ = 0;
};

// A pipe that the test reads to its end.
class PipeOutput final : public Stream {
 public:
  PipeOutput() : PipeOutput(makePipe()) {}
  void started(pid_t /*child*/, Clock::time_point /*deadline*/) override { releaseChildEnd(); }
  std::string written(pid_t /*child*/, Clock::time_point deadline) override {
    return readToEnd(pipe_.reader(), deadline);
  }

 private:
  explicit PipeOutput(std::pair<Fd, Fd> ends)
      : Stream(std::move(ends.second)), pipe_(std::move(ends.first)) {}

  OutputPipe pipe_;
};

// Full at the start, and read once the program waits for room.
class FullPipeOutput final : public Stream {
 public:
  FullPipeOutput() : FullPipeOutput(makePipe()) {}
  void started(pid_t child, Clock::time_point deadline) override {
    releaseChildEnd();
    waitUntilAsleep(child,
                    {
#ifdef SYS_poll
                        SYS_poll,
#endif
                        SYS_ppoll},
                    deadline);
  }
  std::string written(pid_t /*child*/, Clock::time_point deadline) override {
    return pipe_.withoutFiller(readToEnd(pipe_.reader(), deadline));
  }

 private:
  explicit FullPipeOutput(std::pair<Fd, Fd> ends)
      : Stream(std::move(ends.second)), pipe_(std::move(ends.first)) {
    setNonBlocking(childEnd());
    const std::string page(4096, 'f');
    ssize_t n = 0;
    while ((n = write(childEnd(), page.data(), page.size())) > 0) {
      pipe_.filled(static_cast<std::size_t>(n));
    }
  }

  OutputPipe pipe_;
};

// A page of pipe with room for `room` bytes, which the test never empties:
// once the program is stuck writing more, it takes what is there, without
// making room, and leaves or sends `signal`.
class NarrowPipeOutput final : public Stream {
 public:
  NarrowPipeOutput(std::size_t room, int signal) : NarrowPipeOutput(makePipe(), room, signal) {}
  void started(pid_t /*child*/, Clock::time_point /*deadline*/) override { releaseChildEnd(); }
  std::string written(pid_t child, Clock::time_point deadline) override {
    waitUntilStuck(child, deadline);
    std::string out = peek();
    if (signal_ != 0) {
      kill(child, signal_);
    }
    pipe_.leave();
    return pipe_.withoutFiller(out);
  }

 private:
  NarrowPipeOutput(std::pair<Fd, Fd> ends, std::size_t room, int signal)
      : Stream(std::move(ends.second)), pipe_(std::move(ends.first)), signal_(signal) {
    const auto page = static_cast<int>(sysconf(_SC_PAGESIZE));
    const int size = fcntl(childEnd(), F_SETPIPE_SZ, page);
    if (size < 0 || room > static_cast<std::size_t>(size)) {
      throw std::runtime_error("cannot size the output pipe");
    }
    // One write into one page, which the program's writes then join until
    // the next does not fit.
    const std::size_t filler = static_cast<std::size_t>(size) - room;
    if (filler > 0) {
      writeAll(childEnd(), std::string(filler, 'f'));
      pipe_.filled(filler);
    }
  }

  // Until the program has put more than the filler in the pipe and sleeps:
  // with a regular file for input, it can only be waiting for room.
  void waitUntilStuck(pid_t child, Clock::time_point deadline) const {
    for (;;) {
      int queued = 0;
      ioctl(pipe_.reader(), FIONREAD, &queued);
      const auto fields = procStat(child);
      const char state = fields.empty() ? 'Z' : fields[0][0];
      if ((static_cast<std::size_t>(queued) > pipe_.filler() && state == 'S') || state == 'Z' ||
          Clock::now() > deadline) {
        return;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  }
  // What the pipe holds, copied without taking it out.
  [[nodiscard]] std::string peek() const {
    auto [copy, side] = makePipe();
    static_cast<void>(
        tee(pipe_.reader(), side.get(), std::numeric_limits<int>::max(), SPLICE_F_NONBLOCK));
    side.reset();
    return readToEnd(copy.get());
  }

  OutputPipe pipe_;
  int signal_;
};

// Nobody ever reads: with SIGPIPE ignored, a write error.
class BrokenPipeOutput final : public Stream {
 public:
  BrokenPipeOutput() : Stream(makePipe().second) {}
};

class DeviceOutput final : public Stream {
 public:
  explicit DeviceOutput(const char* path) : Stream(Fd(open(path, O_WRONLY))) {}
};

class LimitedFileOutput final : public Stream {
 public:
  explicit LimitedFileOutput(std::size_t room) : Stream(temporaryFile()), room_(room) {}
  void connect(int fd) const override {
    Stream::connect(fd);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = room_;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  void ended(Exit& result) override { result.out = contents(childEnd()); }

 private:
  std::size_t room_;
};

std::unique_ptr<Stream> output(const Launch& how) {
  switch (how.stdoutTo) {
    case Stdout::captured:
      return std::make_unique<PipeOutput>();
    case Stdout::fullPipe:
      return std::make_unique<FullPipeOutput>();
    case Stdout::narrowPipe:
      return std::make_unique<NarrowPipeOutput>(how.room, how.signalWhenStuck);
    case Stdout::brokenPipe:
      return std::make_unique<BrokenPipeOutput>();
    case Stdout::devFull:
      return std::make_unique<DeviceOutput>("/dev/full");
    case Stdout::limitedFile:
      return std::make_unique<LimitedFileOutput>(how.room);
    case Stdout::closed:
      break;
  }
  return std::make_unique<ClosedStream>();
}

// The wait status of `child`, killed first if it is still running at the deadline.
int waitUntil(pid_t child, Clock::time_point deadline, bool& timedOut) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return status;
}

}  // namespace

void execChild(const Child& child) {
  std::signal(SIGPIPE, SIG_DFL);
  for (const int sig : child.ignored) {
    std::signal(sig, SIG_IGN);  // inherited across exec
  }
  const rlimit noCore{0, 0};  // a Ctrl-\ or an abort would leave a core file
  setrlimit(RLIMIT_CORE, &noCore);
  for (const auto& [name, value] : child.env) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  if (child.user && (setgroups(0, nullptr) != 0 || setgid(child.user->gid) != 0 ||
                     setuid(child.user->uid) != 0)) {
    _exit(126);
  }
  std::vector<char*> argv;
  std::transform(child.argv.begin(), child.argv.end(), std::back_inserter(argv),
                 [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

Exit launch(const Launch& how) {
  const auto in = input(how);
  const auto out = output(how);
  const Fd err = temporaryFile();
  Child child = how.child;
  if (how.stdoutTo == Stdout::brokenPipe) {
    child.ignored.push_back(SIGPIPE);  // a write error instead of a death
  }

  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    in->connect(STDIN_FILENO);
    out->connect(STDOUT_FILENO);
    dup2(err.get(), STDERR_FILENO);
    execChild(child);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  in->started(pid, deadline);
  out->started(pid, deadline);
  Exit result;
  result.out = out->written(pid, deadline);
  const int status = waitUntil(pid, deadline, result.timedOut);
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  result.err = contents(err.get());
  in->ended(result);
  out->ended(result);
  return result;
}

Folder::Folder(const std::string& name)
    : path_(std::filesystem::temp_directory_path() /
            ("yearcal-" + name + "-" + std::to_string(getpid()))) {
  std::filesystem::create_directories(path_);
}

Folder::~Folder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

AsNobody::AsNobody(const std::string& name) : folder_(name) {
  if (geteuid() != 0) {
    return;
  }
  // Where the system names no nobody: 65534, the kernel's id for a user it cannot name.
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> names{};
  user_ = getpwnam_r("nobody", &entry, names.data(), names.size(), &found) == 0 && found != nullptr
              ? User{entry.pw_uid, entry.pw_gid}
              : User{65534, 65534};
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
  std::filesystem::copy_file(YEARCAL_PROGRAM, folder_.path() / "yearcal");
  program_ = (folder_.path() / "yearcal").string();
}

std::string AsNobody::command() const {
  if (!user_) {
    return "\"$YEARCAL\"";
  }
  return "setpriv --reuid=" + std::to_string(user_->uid) +
         " --regid=" + std::to_string(user_->gid) + " --clear-groups '" + program_ + "'";
}

}  // namespace yearcal::test
