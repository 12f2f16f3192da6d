// What the door costs a caller: bytes on the line for the title picture with its fades and
// for a whole scripted session (in-process, a simulated 80x25 BBS terminal, code page 437),
// and the real program's time from start to its first byte on a pseudo-terminal.
//
// Usage: door_bench [RUNS]   (RUNS starts of the real program, 20 if not given)

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hosts/door/door_port.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A BBS terminal that counts what it is sent; keys come from a list, and a mark notes the
// count when the program next waits for a key with the screen up to date.
class CountingTerminal final : public TerminalPort {
 public:
  void Type(std::string keys, Nanoseconds delay = 0) {
    steps_.push_back({std::move(keys), delay, {}});
  }
  void Mark(std::string name) { steps_.push_back({{}, 0, std::move(name)}); }

  Nanoseconds Now() override { return now_; }
  // Answers as SyncTERM in 80x25 with these features (its device attributes, its
  // feature list, its first free font slot), or not at all when empty.
  void ActAsSyncterm(std::string features) { features_ = std::move(features); }

  PortEvents Wait(Nanoseconds deadline, bool programIdle) override {
    PortEvents events;
    if (!answers_.empty()) {
      events.bytes = std::move(answers_);
      answers_.clear();
      return events;
    }
    while (programIdle && !steps_.empty() && !steps_.front().mark.empty()) {
      marks[steps_.front().mark] = bytes;
      steps_.pop_front();
      last_ = now_;
    }
    if (steps_.empty()) {
      if (programIdle || now_ - last_ > 60 * kSecond) events.closed = true;
      now_ = std::max(now_, deadline);
      return events;
    }
    const Nanoseconds due = last_ + steps_.front().delay;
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
  bool Write(std::string_view written) override {
    bytes += written.size();
    for (std::size_t at = written.find("\x1bP0;1;0q"); at != std::string_view::npos;
         at = written.find("\x1bP0;1;0q", at + 1))
      ++pictures;
    for (std::size_t at = written.find("\x1b]4;"); at != std::string_view::npos;
         at = written.find("\x1b]4;", at + 1))
      ++paletteColours;
    if (!features_.empty()) Answer(written);
    return true;
  }
  TerminalSize Size() override { return {80, 25, 0, 0}; }

  std::uint64_t bytes = 0;
  std::uint64_t pictures = 0;        // sixel images sent
  std::uint64_t paletteColours = 0;  // palette colours set
  std::map<std::string, std::uint64_t> marks;

 private:
  struct Step {
    std::string bytes;
    Nanoseconds delay;
    std::string mark;
  };
  void Answer(std::string_view written) {
    if (written.find("\x1b[c") != std::string_view::npos)
      answers_ += "\x1b[=67;84;101;114;109;1;316c";
    if (written.find("\x1b[<c") != std::string_view::npos) answers_ += "\x1b[<0;" + features_ + "c";
    for (std::size_t at = written.find("CTerm:Font:"); at != std::string_view::npos;
         at = written.find("CTerm:Font:", at + 1))
      ++fontsLoaded_;
    if (written.find("\x1b[=1n") != std::string_view::npos)
      answers_ += "\x1b[=1;" + std::to_string(43 + fontsLoaded_) + ";0;0;0;0;0n";
  }

  std::deque<Step> steps_;
  Nanoseconds now_ = 0;
  Nanoseconds last_ = 0;
  std::string features_;
  std::string answers_;
  int fontsLoaded_ = 0;
};

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "appgen-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
    for (const auto& entry : fs::directory_iterator(fs::path(APPGEN_SOURCE_DIR) / "data")) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), path_ / entry.path().filename());
    }
    std::ofstream(path_ / "door32.sys") << "0\n0\n38400\nBench\n1\nMary Raven\nMunin\n50\n30\n1\n1\n";
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

constexpr const char* kDown = "\x1b[B";

struct SessionFigures {
  std::uint64_t title = 0;  // from the start to the main screen: picture, fade in and out
  std::uint64_t total = 0;
  std::uint64_t frames = 0;
  std::uint64_t pictures = 0;
  std::uint64_t paletteColours = 0;
  int exitCode = -1;
};

// Title, the rules read a page, the form typed answer by answer, the exit marquee.
SessionFigures RunSession(const std::string& ctermFeatures = "") {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  CountingTerminal terminal;
  terminal.ActAsSyncterm(ctermFeatures);
  terminal.Type(" ", 3 * kSecond);
  terminal.Mark("menu");
  terminal.Type("\r", 300 * kMillisecond);
  for (int i = 0; i < 5; ++i) terminal.Type(kDown, 150 * kMillisecond);
  terminal.Type("\x1b[6~", 300 * kMillisecond);
  terminal.Type("\x1b", 500 * kMillisecond);
  terminal.Type(kDown, 500 * kMillisecond);
  terminal.Type(kDown, 300 * kMillisecond);
  terminal.Type("\r", 300 * kMillisecond);
  for (const char* answer :
       {"Munin", "Mary Raven", "42", "1 Roost Road", "Chicago", "IL", "60601", "312-555-0100",
        "Nevermore Online", "93:100/1", "none", "The Rookery", "312-555-0142", "2", "150",
        "Maximus", "14400", "USR Courier", "1.2 GB", "FrontDoor"}) {
    terminal.Type(std::string(answer) + "\r", 1500 * kMillisecond);
  }
  terminal.Type(" ", 3 * kSecond);  // the saved message
  terminal.Type("\x1b", kSecond);
  terminal.Type(" ", 3 * kSecond);  // the exit marquee

  DoorPortSettings settings;
  settings.fallbackRows = 25;
  DoorPort port(terminal, settings);
  TerminalProfile profile;
  profile.colours = ColourMode::AnsiBbs;
  profile.encoding = OutputEncoding::Cp437;
  if (!ctermFeatures.empty()) {
    profile.probe = ProbeQueries::Door;
    profile.ctermExtras = true;
  }
  SessionFigures figures;
  {
    TerminalHost host(port, profile);
    Pc pc(host);
    try {
      host.Start();
      figures.exitCode = RunAppgen(pc);
    } catch (const ProgramExit& end) {
      figures.exitCode = end.code;
    }
    host.Finish();
    figures.frames = host.FramesPresented();
  }
  fs::current_path(previous);
  figures.title = terminal.marks["menu"];
  figures.total = terminal.bytes;
  figures.pictures = terminal.pictures;
  figures.paletteColours = terminal.paletteColours;
  return figures;
}

// Starts appgen --door on an 80x25 pseudo-terminal; returns seconds to the first byte.
double FirstByte(const fs::path& folder) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    execl(APPGEN_BINARY_PATH, "appgen", "--door", "door32.sys", static_cast<char*>(nullptr));
    _exit(127);
  }
  double seconds = -1;
  pollfd fd{master, POLLIN, 0};
  if (poll(&fd, 1, 5000) > 0) {
    char byte = 0;
    if (read(master, &byte, 1) == 1)
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  close(master);  // the caller hangs up
  waitpid(pid, nullptr, 0);
  return seconds;
}

// One session's figures; the extras' own counts only where a SyncTERM answered.
void PrintFigures(const SessionFigures& f, bool extras) {
  const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
  std::printf("  title picture with its fades (to the menu)  %8llu bytes\n", count(f.title));
  std::printf("  whole scripted session                      %8llu bytes\n", count(f.total));
  std::printf("  frames sent                                 %8llu\n", count(f.frames));
  if (extras) {
    std::printf("  sixel pictures, palette colours set         %8llu, %llu\n", count(f.pictures),
                count(f.paletteColours));
  }
  std::printf("  exit code                                   %8d\n", f.exitCode);
}

}  // namespace
}  // namespace appgen

int main(int argc, char** argv) {
  using namespace appgen;
  std::printf("Simulated BBS terminal, 80x25, code page 437, ANSI-BBS colours:\n");
  PrintFigures(RunSession(), false);
  for (const auto& [name, features] :
       {std::pair{"fonts, palette fades", "1;3;5"}, std::pair{"fonts, sixel picture", "1;3;4;5"}}) {
    std::printf("The same on SyncTERM in 80x25 with its extras (%s):\n", name);
    PrintFigures(RunSession(features), true);
  }

  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  TempFolder folder;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(FirstByte(folder.path()));
  std::sort(times.begin(), times.end());
  std::printf("Real program on an 80x25 pseudo-terminal, %d starts:\n", runs);
  std::printf("  start to first byte  min %.1f ms  median %.1f ms  max %.1f ms\n",
              times.front() * 1000, times[times.size() / 2] * 1000, times.back() * 1000);
  return 0;
}
