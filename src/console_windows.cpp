// The platform layer on Windows. The C runtime has no non-blocking
// descriptors, a console no raw mode and no job control: no waits, and
// nothing asked again.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "console.hpp"

namespace yearcal::console {

StandardStreams::StandardStreams() {
  struct _stat64 status {};
  if (_fstat64(0, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
    kind_ = InputKind::file;
  } else if (_isatty(0) != 0) {
    // A console hands on its line whole; its text mode turns CR LF into
    // the LF that ends it, and Ctrl-Z into the end of the input.
    kind_ = InputKind::terminal;
    return;
  }
  // Offsets are exact only in binary mode; and only there does a read of a
  // pipe take no byte past a CR, which text mode reads ahead to see
  // whether an LF follows.
  static_cast<void>(_setmode(0, _O_BINARY));
}

InputPort::Read StandardStreams::read(char* into, std::size_t size) {
  const int n = _read(fd_, into, static_cast<unsigned>(size));
  if (n > 0) {
    return {Read::Kind::data, static_cast<std::size_t>(n)};
  }
  return n == 0 ? Read{Read::Kind::end} : Read{Read::Kind::failed, 0, errno};
}

// A console's mode does not change: it hands on lines and echoes Enter as
// a new row.
bool StandardStreams::mode(TerminalMode& m) {
  m = TerminalMode{};
  return true;
}

// A pipe is a stream of bytes here, and so is everything else.
InputPort::Messages StandardStreams::messages() {
  return stream_ == Stream::messages ? Messages::yes : Messages::no;
}

int StandardStreams::wait(bool /*brief*/) { return 0; }  // reads wait themselves

int StandardStreams::giveBack(std::size_t count) {
  return _lseeki64(fd_, -static_cast<__int64>(count), SEEK_CUR) < 0 ? errno : 0;
}

void StandardStreams::takeLineFeed() {
  // Only an LF that is in the pipe already: one still to come is not
  // waited for, and what follows a lone CR stays for the next reader.
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char next = 0;
  DWORD got = 0;
  if (GetFileType(in) == FILE_TYPE_PIPE &&
      PeekNamedPipe(in, &next, 1, &got, nullptr, nullptr) != 0 && got == 1 && next == '\n') {
    static_cast<void>(_read(fd_, &next, 1));
  }
}

int StandardStreams::asking() { return 0; }  // no continue is caught

int StandardStreams::continues() { return 0; }

int StandardStreams::continuesBeforeOutput() { return continuesBeforeOutput_; }  // none

bool StandardStreams::inForeground() { return true; }

void StandardStreams::release() {}

bool StandardStreams::write(void* /*streams*/, const char* data, std::size_t size) {
  // Through the C stream, whose text mode turns each line end into CR LF.
  if (writeToFile(stdout, data, size)) {
    return true;
  }
  // The C runtime reports a pipe whose reader has gone as EINVAL; say it in
  // the same words as everywhere else.
  if (_doserrno == ERROR_BROKEN_PIPE || _doserrno == ERROR_NO_DATA ||
      _doserrno == ERROR_PIPE_NOT_CONNECTED) {
    errno = EPIPE;
  }
  return false;
}

Output::Framing setColours() {
  // The window keeps these colours after we exit, as the color command does
  // at the prompt. Whatever the command makes of it, the calendar goes on.
  static_cast<void>(std::system("color f1 "));
  return {};  // the C stream's text mode writes CR LF
}

namespace {

// Started from Explorer, Win+R or "start": the console was made for us
// alone, and both standard streams are it.
bool ownWindow() {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0 ||
      GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
    return false;
  }
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

void pauseIfOwnWindow() {
  if (!ownWindow()) {
    return;
  }
  std::fputs("\nPress Enter to close this window.", stdout);
  std::fflush(stdout);
  // The console's own keys, not standard input: an Enter typed ahead while
  // the calendar was written, or the end of the reply's input, would close
  // the window at once. Only an Enter pressed from now on does.
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  if (FlushConsoleInputBuffer(console) == 0) {
    return;  // no console input: no key will come
  }
  INPUT_RECORD event{};
  DWORD count = 0;
  while (ReadConsoleInputW(console, &event, 1, &count) != 0) {  // else: no key will come
    if (count != 1 || event.EventType != KEY_EVENT) {
      continue;
    }
    // The record is a union: EventType says that it holds a key.
    const KEY_EVENT_RECORD& key =
        event.Event.KeyEvent;  // NOLINT(cppcoreguidelines-pro-type-union-access)
    if (key.bKeyDown != 0 && key.wVirtualKeyCode == VK_RETURN) {
      return;
    }
  }
}

}  // namespace yearcal::console
