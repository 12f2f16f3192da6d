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
#include "hosts/door/door_profile.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "scripted_terminal.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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
  bench::BenchFolder folder(true);
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  bench::ScriptedTerminal terminal(80, 25);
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
  // A terminal that answers nothing is asked nothing (the door asks once, then waits for
  // the answer's deadline); SyncTERM gets the door's questions and extras.
  TerminalProfile profile = DoorProfile(OutputEncoding::Cp437, false);
  if (ctermFeatures.empty()) {
    profile.probe = ProbeQueries::None;
    profile.ctermExtras = false;
  }
  SessionFigures figures;
  TerminalHost* running = nullptr;
  const SessionResult result = RunTerminalSession(port, profile, RunAppgen, [&](TerminalHost* host, Pc*) {
    if (host) running = host;
    else figures.frames = running->FramesPresented();
  });
  figures.exitCode = result.code;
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
  bench::BenchFolder folder(true);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(FirstByte(folder.path()));
  std::sort(times.begin(), times.end());
  std::printf("Real program on an 80x25 pseudo-terminal, %d starts:\n", runs);
  std::printf("  start to first byte  min %.1f ms  median %.1f ms  max %.1f ms\n",
              times.front() * 1000, times[times.size() / 2] * 1000, times.back() * 1000);
  return 0;
}
