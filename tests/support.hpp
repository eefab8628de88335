// Helpers shared by the tests in memory: the dialogue run on a reply in
// memory, and the golden files. (The real program's runs: launch.hpp.)
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "run.hpp"
#include "scripted_reply.hpp"
#include "string_sink.hpp"
#include "words.hpp"

namespace yearcal::test {

// What a function wrote to the output it was given.
std::string captured(const std::function<void(Output&)>& write);

// One run of the dialogue through yearcal::run, in memory.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  int writes = 0;  // calls made to the output's sink
};
// The reply read from `reader`, the output framed as `framing` says;
// `failingWrite`: the output's write of that number fails with EIO (0: none).
Outcome runOn(ReplyReader& reader, Output::Framing framing = {}, int failingWrite = 0);
// The same, with `reply` the whole input.
Outcome runWith(std::string_view reply, int failingWrite = 0);

// The golden files, and the files a run wrote, read in one way: whole, as
// their bytes, and split into lines where a test compares rows.

// The whole of a file; empty where there is none.
std::string fileText(const std::filesystem::path& path);

// The contents of a golden file under tests/golden; throws where there is none.
std::string golden(const std::string& name);

// The lines of a text without their line ends, as getline gives them: no
// empty line after a last line end.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace yearcal::test
