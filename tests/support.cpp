/*
 * Runs the dialogue on input in memory, collects what it wrote, and reads the golden files to
 * compare with. runWith() wraps a string in a scripted reader for runOn(), which gives
 * yearcal::run a recording sink for its output and a temporary file for its errors, then gathers
 * both with the status.
 */
#include "support.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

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
  // Writing left the position at the end, so the file is flushed and rewound before it is read.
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

// The output of an in-memory run, kept in `text`, except that the write
// numbered `failAt` fails.
struct Recorder {
  std::string* text = nullptr;
  int failAt = 0;
  int writes = 0;
};

bool record(void* context, const char* data, std::size_t size) {
  auto& r = *static_cast<Recorder*>(context);
  // Counting starts at 1, so a `failAt` of 0 matches no write. The failing write is counted but
  // adds no text; later ones succeed again.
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
  // Whatever the output still holds must reach `text` before it is returned.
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

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string golden(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(YEARCAL_GOLDEN_DIR) / name;
  // fileText() gives an empty string for a missing file, which a test could take for a golden
  // text.
  if (!std::filesystem::is_regular_file(path)) {
    throw std::runtime_error("no golden file " + name);
  }
  return fileText(path);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb" gives three lines, the middle one empty; a CR before the LF stays in its line.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace yearcal::test
