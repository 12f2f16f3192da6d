/*
 * Stands in for a terminal in emulated time. Wait first returns any queued answers, then each
 * scripted key once its delay after the previous step has passed, moving the clock itself. Write
 * counts what the program sends and, when features are set, queues replies for the next Wait.
 * BenchFolder makes and removes a temporary copy of the data files.
 */
#include "scripted_terminal.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace appgen::bench {

namespace fs = std::filesystem;

namespace {

std::uint64_t Count(std::string_view text, std::string_view what) {
  std::uint64_t count = 0;
  // Searching again from at + 1 counts overlapping hits: "aa" in "aaa" gives 2.
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

PortEvents ScriptedTerminal::Wait(Nanoseconds deadline, bool programIdle) {
  PortEvents events;
  // Answers go out before any key, so a reply never waits behind the script.
  if (!answers_.empty()) {
    events.bytes = std::move(answers_);
    answers_.clear();
    return events;
  }
  // A mark is taken only while the program is idle; resetting last_ makes the next key's delay
  // count from the mark.
  while (programIdle && !steps_.empty() && !steps_.front().mark.empty()) {
    marks[steps_.front().mark] = bytes;
    steps_.pop_front();
    last_ = now_;
  }
  if (steps_.empty()) {
    // With the script spent, the line closes once the program is idle or 60 emulated seconds pass
    // with no step.
    if (programIdle || now_ - last_ > 60 * kSecond) events.closed = true;
    now_ = std::max(now_, deadline);
    return events;
  }
  const Nanoseconds due = last_ + steps_.front().delay;
  // If last_ is 1 s, the delay 3 s and the deadline 2 s, nothing is sent and the clock moves to 2
  // s.
  if (!steps_.front().mark.empty() || due > deadline) {
    now_ = std::max(now_, deadline);
    return events;
  }
  now_ = std::max(now_, due);
  last_ = now_;
  events.bytes = std::move(steps_.front().bytes);
  steps_.pop_front();
  return events;
}

bool ScriptedTerminal::Write(std::string_view written) {
  bytes += written.size();
  pictures += Count(written, "\x1bP0;1;0q");
  paletteColours += Count(written, "\x1b]4;");
  if (!features_.empty()) Answer(written);
  return true;
}

void ScriptedTerminal::Answer(std::string_view written) {
  if (written.find("\x1b[c") != std::string_view::npos) answers_ += "\x1b[=67;84;101;114;109;1;316c";
  if (written.find("\x1b[<c") != std::string_view::npos) answers_ += "\x1b[<0;" + features_ + "c";
  // The count carries across writes, so each status reply reflects every font loaded so far.
  fontsLoaded_ += static_cast<int>(Count(written, "CTerm:Font:"));
  if (written.find("\x1b[=1n") != std::string_view::npos)
    answers_ += "\x1b[=1;" + std::to_string(43 + fontsLoaded_) + ";0;0;0;0;0n";
}

BenchFolder::BenchFolder(bool withDropFile) {
  std::string pattern = (fs::temp_directory_path() / "appgen-bench-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern becomes the folder's name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
  for (const auto& entry : fs::directory_iterator(fs::path(APPGEN_SOURCE_DIR) / "data")) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), path_ / entry.path().filename());
  }
  if (withDropFile)
    std::ofstream(path_ / "door32.sys") << "0\n0\n38400\nBench\n1\nMary Raven\nMunin\n50\n30\n1\n1\n";
}

BenchFolder::~BenchFolder() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace appgen::bench
