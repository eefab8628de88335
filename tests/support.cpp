#include "support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "run.hpp"

namespace yearcal::test {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File temporary() {
  File f{std::tmpfile()};
  if (!f) {
    throw std::runtime_error("tmpfile failed");
  }
  return f;
}

std::string contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    text.append(buffer, n);
  }
  return text;
}

using Clock = std::chrono::steady_clock;

// Everything a descriptor gives until its end, or until the deadline; closes it.
std::string readToEnd(int fd, Clock::time_point deadline = Clock::time_point::max()) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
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
  close(fd);
  return text;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

void setNonBlocking(int fd, bool on = true) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills a non-blocking pipe to the brim; returns how much went in.
std::size_t fill(int fd) {
  const std::string filler(4096, 'f');
  std::size_t total = 0;
  ssize_t n = 0;
  while ((n = write(fd, filler.data(), filler.size())) > 0) {
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// A blocking pipe of one page with room for `room` bytes: the rest is
// filled. Returns how much went in.
std::size_t narrow(int fd, std::size_t room) {
  const auto page = static_cast<int>(sysconf(_SC_PAGESIZE));
  const int size = fcntl(fd, F_SETPIPE_SZ, page);
  if (size < 0 || room > static_cast<std::size_t>(size)) {
    throw std::runtime_error("cannot size the output pipe");
  }
  // One write into one page, which the program's writes then join until
  // the next does not fit.
  const std::string filler(static_cast<std::size_t>(size) - room, 'f');
  setNonBlocking(fd);
  if (!filler.empty() &&
      write(fd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
    throw std::runtime_error("cannot fill the output pipe");
  }
  setNonBlocking(fd, false);
  return filler.size();
}

// Waits until `child` has put more than `before` bytes in the pipe that `fd`
// reads, and sleeps: with a regular file for input, it can only be waiting
// for room to write more.
void waitUntilStuck(pid_t child, int fd, std::size_t before, Clock::time_point deadline) {
  for (;;) {
    int queued = 0;
    ioctl(fd, FIONREAD, &queued);
    const auto fields = procStat(child);
    const char state = fields.empty() ? 'Z' : fields[0][0];
    if ((static_cast<std::size_t>(queued) > before && state == 'S') || state == 'Z' ||
        Clock::now() > deadline) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// What a pipe holds, copied without taking it out, so that its writer gets
// no more room.
std::string peek(int fd) {
  int side[2] = {-1, -1};
  if (pipe(side) != 0) {
    throw std::runtime_error("pipe failed");
  }
  static_cast<void>(tee(fd, side[1], std::numeric_limits<int>::max(), SPLICE_F_NONBLOCK));
  close(side[1]);
  return readToEnd(side[0]);
}

// The output of an in-memory run, kept in `text`, except that the write
// numbered `failAt` fails.
struct Recorder {
  std::string* text = nullptr;
  int failAt = 0;
  int writes = 0;
};

bool record(void* context, const char* data, std::size_t size) {
  auto& r = *static_cast<Recorder*>(context);
  if (++r.writes == r.failAt) {
    errno = EIO;
    return false;
  }
  r.text->append(data, size);
  return true;
}

}  // namespace

std::string captured(const std::function<void(Output&)>& write) {
  std::string text;
  Output out(appendToString, &text);
  write(out);
  out.flush();
  return text;
}

Outcome runOn(ReplyReader& reader, Output::Framing framing, int failingWrite) {
  const File err = temporary();
  Outcome outcome;
  Recorder recorder{&outcome.out, failingWrite};
  Output out(record, &recorder, framing);
  outcome.status = yearcal::run(reader, out, err.get());
  outcome.err = contents(err.get());
  outcome.writes = recorder.writes;
  return outcome;
}

Outcome runWith(std::string_view reply, int failingWrite) {
  ScriptedReply reader(reply);
  return runOn(reader, {}, failingWrite);
}

std::string golden(const std::string& name) {
  std::ifstream file(std::string(YEARCAL_GOLDEN_DIR) + "/" + name, std::ios::binary);
  if (!file) {
    throw std::runtime_error("no golden file " + name);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> procStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  std::vector<std::string> fields;
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 1));
    std::copy(std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>(),
              std::back_inserter(fields));
  }
  return fields;
}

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
  std::vector<char*> argv;
  std::transform(child.argv.begin(), child.argv.end(), std::back_inserter(argv),
                 [](const std::string& arg) { return const_cast<char*>(arg.c_str()); });
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

Exit launch(const Launch& how) {
  const File in = temporary();
  const File err = temporary();
  std::fwrite(how.input.data(), 1, how.input.size(), in.get());
  std::fflush(in.get());
  std::rewind(in.get());

  // The input of a pipe or socket is all there before the program starts,
  // and the test keeps the reading end to see what is left.
  int inPair[2] = {-1, -1};
  if ((how.stdinFrom == Stdin::latePipe || how.stdinFrom == Stdin::silentPipe) &&
      pipe(inPair) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (how.stdinFrom == Stdin::latePipe) {
    setNonBlocking(inPair[0]);
  }
  const bool filledPipe = how.stdinFrom == Stdin::pipe || how.stdinFrom == Stdin::nonBlockingPipe;
  if (filledPipe || how.stdinFrom == Stdin::socket) {
    const int made = filledPipe ? pipe(inPair) : socketpair(AF_UNIX, SOCK_STREAM, 0, inPair);
    if (made != 0 || how.input.size() > 60000 ||
        write(inPair[1], how.input.data(), how.input.size()) !=
            static_cast<ssize_t>(how.input.size())) {
      throw std::runtime_error("cannot fill the input pipe");
    }
    if (filledPipe) {
      close(inPair[1]);
      inPair[1] = -1;
    } else {
      shutdown(inPair[1], SHUT_WR);
    }
  }
  const bool reset =
      how.stdinFrom == Stdin::resetSocket || how.stdinFrom == Stdin::resetNonBlockingSocket;
  if (reset) {
    // Data the peer will not have read when it closes: the close resets.
    const char unread = 'u';
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, inPair) != 0 || write(inPair[0], &unread, 1) != 1) {
      throw std::runtime_error("cannot make the socket");
    }
  }
  if (how.stdinFrom == Stdin::nonBlockingPipe || how.stdinFrom == Stdin::resetNonBlockingSocket) {
    setNonBlocking(inPair[0]);
  }

  int outPipe[2] = {-1, -1};
  if ((how.stdoutTo == Stdout::captured || how.stdoutTo == Stdout::fullPipe ||
       how.stdoutTo == Stdout::brokenPipe || how.stdoutTo == Stdout::narrowPipe) &&
      pipe(outPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::size_t filler = 0;
  if (how.stdoutTo == Stdout::fullPipe) {
    setNonBlocking(outPipe[1]);
    filler = fill(outPipe[1]);
  }
  if (how.stdoutTo == Stdout::narrowPipe) {
    filler = narrow(outPipe[1], how.room);
  }
  const File outFile = how.stdoutTo == Stdout::limitedFile ? temporary() : nullptr;
  if (how.stdoutTo == Stdout::brokenPipe) {
    close(outPipe[0]);  // nobody will ever read
    outPipe[0] = -1;
  }

  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("fork failed");
  }
  if (child == 0) {
    switch (how.stdinFrom) {
      case Stdin::file:
        dup2(fileno(in.get()), STDIN_FILENO);
        break;
      case Stdin::pipe:
      case Stdin::socket:
      case Stdin::latePipe:
      case Stdin::silentPipe:
      case Stdin::nonBlockingPipe:
      case Stdin::resetSocket:
      case Stdin::resetNonBlockingSocket:
        dup2(inPair[0], STDIN_FILENO);
        if (inPair[1] >= 0) {
          close(inPair[1]);  // the test's end, where it still has one
        }
        break;
      case Stdin::directory:
        dup2(open("/", O_RDONLY | O_DIRECTORY), STDIN_FILENO);
        break;
      case Stdin::closed:
        close(STDIN_FILENO);
        break;
    }
    switch (how.stdoutTo) {
      case Stdout::captured:
      case Stdout::fullPipe:
      case Stdout::narrowPipe:
        dup2(outPipe[1], STDOUT_FILENO);
        close(outPipe[0]);
        break;
      case Stdout::limitedFile: {
        dup2(fileno(outFile.get()), STDOUT_FILENO);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = how.room;
        setrlimit(RLIMIT_FSIZE, &limit);
        break;
      }
      case Stdout::devFull: {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        break;
      }
      case Stdout::closed:
        close(STDOUT_FILENO);
        break;
      case Stdout::brokenPipe:
        dup2(outPipe[1], STDOUT_FILENO);
        break;
    }
    dup2(fileno(err.get()), STDERR_FILENO);
    Child setup = how.child;
    if (how.stdoutTo == Stdout::brokenPipe) {
      setup.ignored.push_back(SIGPIPE);  // a write error instead of a death
    }
    execChild(setup);
  }
  if (outPipe[1] >= 0) {
    close(outPipe[1]);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  if (how.stdinFrom == Stdin::latePipe) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (write(inPair[1], how.input.data(), how.input.size()) !=
        static_cast<ssize_t>(how.input.size())) {
      ADD_FAILURE() << "could not write the late reply into the pipe";
    }
    close(inPair[1]);
  }
  if (reset) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(inPair[1]);
    inPair[1] = -1;
  }
  if (how.stdoutTo == Stdout::fullPipe) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  Exit result;
  if (how.stdoutTo == Stdout::narrowPipe) {
    waitUntilStuck(child, outPipe[0], filler, deadline);
    result.out = peek(outPipe[0]);
    if (how.signalWhenStuck != 0) {
      kill(child, how.signalWhenStuck);
    }
    close(outPipe[0]);
  } else if (outPipe[0] >= 0) {
    result.out = readToEnd(outPipe[0], deadline);
  }
  if (result.out.compare(0, filler, std::string(filler, 'f')) == 0) {
    result.out.erase(0, filler);
  }
  const int status = waitUntil(child, deadline, result.timedOut);
  if (outFile) {
    result.out = contents(outFile.get());
  }
  if (how.stdinFrom == Stdin::silentPipe) {
    close(inPair[1]);
  }
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  result.err = contents(err.get());
  // The child's standard input shared this descriptor, and so its offset.
  result.inputConsumed = lseek(fileno(in.get()), 0, SEEK_CUR);
  if (inPair[0] >= 0) {
    result.inputLeft = readToEnd(inPair[0]);
    if (how.stdinFrom == Stdin::socket) {
      close(inPair[1]);
    }
  }
  return result;
}

}  // namespace yearcal::test
