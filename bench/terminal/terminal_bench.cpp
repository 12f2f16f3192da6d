// What the terminal front-end costs a user: bytes on the line for one menu turn, one line
// down in the viewer and a whole session (in-process, on a simulated terminal, in each
// colour mode), and the real program's CPU time in a pseudo-terminal while it waits at
// the menu, in the viewer, during the title fade and the exit marquee.
//
// Usage: terminal_bench [--no-pty]

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "scripted_terminal.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The escape sequences a VT-style terminal sends for Down, Up and Page Down; both the scripted
// session and the pseudo-terminal run type them.
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kPageDown = "\x1b[6~";

// All counts are bytes written to the terminal, except frames. menuTurn, lineDown and pageDown are
// differences between two marks, title is the "menu" mark itself, and exitCode stays -1 until the
// session returns.
struct SessionFigures {
  std::uint64_t menuTurn = 0;
  std::uint64_t lineDown = 0;
  std::uint64_t pageDown = 0;
  std::uint64_t title = 0;  // from the start to the main screen
  std::uint64_t total = 0;
  std::uint64_t frames = 0;
  int exitCode = -1;
  double seconds = 0;
};

// A whole session: title, menu turns, the rules read a bit, the form filled by a paste,
// the exit marquee.
SessionFigures RunSession(ColourMode colours) {
  // The program runs with the bench folder as its working directory; the previous directory is put
  // back once the session returns.
  bench::BenchFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  bench::ScriptedTerminal terminal(80, 50);
  terminal.Type(" ", 3 * kSecond);
  // The marks record the terminal's byte count at that point. Bracketing a single key with two
  // marks makes a figure cover that key's output alone.
  terminal.Mark("menu");
  terminal.Type(kDown);
  terminal.Mark("menu turned");
  // Up undoes the Down, so Enter opens the first entry (the viewer) and the menu turn is measured
  // without changing where the session goes.
  terminal.Type(kUp);
  terminal.Type("\r");
  terminal.Mark("viewer");
  terminal.Type(kDown, 200 * kMillisecond);
  terminal.Mark("line down");
  terminal.Type(kPageDown, 200 * kMillisecond);
  terminal.Mark("page down");
  // A few more lines are read, then Escape leaves the viewer. Two Downs and Enter open the form.
  for (int i = 0; i < 5; ++i) terminal.Type(kDown, 150 * kMillisecond);
  terminal.Type("\x1b", 500 * kMillisecond);
  terminal.Type(kDown, 500 * kMillisecond);
  terminal.Type(kDown, 300 * kMillisecond);
  terminal.Type("\r", 300 * kMillisecond);
  // The answers are wrapped in the bracketed-paste markers ESC[200~ and ESC[201~, so they arrive
  // as one paste. Each answer ends in a carriage return that moves on to the next field.
  std::string paste = "\x1b[200~";
  for (const char* answer : {"Munin",
                             "Mary Raven",
                             "42",
                             "1 Roost Road",
                             "Chicago",
                             "IL",
                             "60601",
                             "312-555-0100",
                             "Nevermore Online",
                             "93:100/1",
                             "none",
                             "The Rookery",
                             "312-555-0142",
                             "2",
                             "150",
                             "Maximus",
                             "14400",
                             "USR Courier",
                             "1.2 GB",
                             "FrontDoor"}) {
    paste += std::string(answer) + "\r";
  }
  paste += "\x1b[201~";
  terminal.Type(paste, 2 * kSecond);
  terminal.Type(" ", 3 * kSecond);  // the saved message
  terminal.Type("\x1b", kSecond);
  terminal.Type(" ", 3 * kSecond);  // the exit marquee

  TerminalProfile profile;
  profile.colours = colours;
  SessionFigures figures;
  const auto start = Clock::now();
  TerminalHost* running = nullptr;
  // The callback keeps the host while it is passed one. A later call without a host reads the
  // frame count from the last host kept, so frames reflect the whole session.
  figures.exitCode = RunTerminalSession(terminal, profile, RunAppgen, [&](TerminalHost* host, Pc*) {
                       if (host) running = host;
                       else figures.frames = running->FramesPresented();
                     }).code;
  figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fs::current_path(previous);
  figures.menuTurn = terminal.marks["menu turned"] - terminal.marks["menu"];
  figures.lineDown = terminal.marks["line down"] - terminal.marks["viewer"];
  figures.pageDown = terminal.marks["page down"] - terminal.marks["line down"];
  figures.title = terminal.marks["menu"];
  figures.total = terminal.bytes;
  return figures;
}

// The real program in a pseudo-terminal of 80x50.
class PtyRun {
 public:
  // forkpty makes the child's controlling terminal an 80x50 pseudo-terminal and gives the parent
  // its master side. The child exits with 127 if chdir or exec fails, so it never runs on into the
  // bench's own code.
  PtyRun(const fs::path& folder, const std::vector<std::string>& environment) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 50;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      // putenv keeps the pointers themselves; they stay valid because exec follows in the same
      // process.
      for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
      execl(APPGEN_BINARY_PATH, "appgen", "--terminal", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // The child is killed and reaped only if Wait has not already seen it exit.
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void Send(std::string_view keys) {
    if (write(master_, keys.data(), keys.size()) < 0) std::perror("write");
  }
  // Reads what the program writes for this long; returns the bytes read.
  std::uint64_t Drain(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    std::uint64_t count = 0;
    while (Clock::now() < end) {
      pollfd fd{master_, POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      // A timeout or an interrupted poll just loops until the deadline. A read of zero or an
      // error, as when the program has closed its side, ends the drain early.
      if (poll(&fd, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      count += static_cast<std::uint64_t>(n);
    }
    total += count;
    return count;
  }
  // CPU seconds the program has used so far.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may contain spaces, so parsing starts two characters after
    // the last ')'. The first field read is therefore field 3, and fields 14 and 15 are user and
    // system time in clock ticks.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);  // utime, stime
    }
    // For example, 250 ticks at 100 ticks per second is 2.5 CPU seconds.
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // CPU share over a stretch of waiting.
  double CpuShare(std::chrono::milliseconds duration) {
    const double before = CpuSeconds();
    const auto start = Clock::now();
    Drain(duration);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (CpuSeconds() - before) / wall;
  }
  // Returns the exit status, 128 plus the signal number if a signal ended the program, or -1 if it
  // is still running at the limit.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
      Drain(std::chrono::milliseconds(50));
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  std::uint64_t total = 0;

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
};

void RunInPty() {
  using std::chrono::milliseconds;
  bench::BenchFolder folder;
  // The environment announces a 24-bit colour terminal, which is what the report below says it
  // measured.
  PtyRun run(folder.path(), {"TERM=xterm-256color", "COLORTERM=truecolor"});
  // The program starts in the title fade-in, so the first 1.5 s measure that fade.
  const double fade = run.CpuShare(milliseconds(1500));
  run.Drain(milliseconds(1500));
  // A space dismisses the title. The drain that follows covers the fade-out and the first drawing
  // of the menu.
  run.Send(" ");
  run.Drain(milliseconds(2500));  // fade out, main screen
  const double menu = run.CpuShare(milliseconds(10000));
  run.Send(kDown);
  // Only the Down's output falls inside this 500 ms drain, which gives the bytes for one menu
  // turn.
  const std::uint64_t menuTurn = run.Drain(milliseconds(500));
  run.Send(kUp);
  run.Drain(milliseconds(500));
  run.Send("\r");
  run.Drain(milliseconds(1000));
  run.Send(kDown);
  const std::uint64_t lineDown = run.Drain(milliseconds(500));
  const double viewer = run.CpuShare(milliseconds(5000));
  // The first Escape leaves the viewer for the menu, and the second leaves the menu for the exit
  // screen, whose marquee is then measured.
  run.Send("\x1b");
  run.Drain(milliseconds(1000));
  run.Send("\x1b");
  run.Drain(milliseconds(500));
  const double marquee = run.CpuShare(milliseconds(3000));
  // A space ends the marquee, and the program should then exit by itself within the wait.
  run.Send(" ");
  const int code = run.Wait(milliseconds(5000));
  std::printf("\nReal program in an 80x50 pseudo-terminal (24-bit colour):\n");
  std::printf("  CPU while the menu waits (10 s)      %6.2f %%\n", menu * 100);
  std::printf("  CPU while the viewer waits (5 s)     %6.2f %%\n", viewer * 100);
  std::printf("  CPU during the title fade-in (1.5 s) %6.2f %%\n", fade * 100);
  std::printf("  CPU during the exit marquee (3 s)    %6.2f %%\n", marquee * 100);
  std::printf("  bytes for one menu turn              %6llu\n",
              static_cast<unsigned long long>(menuTurn));
  std::printf("  bytes for one line down              %6llu\n",
              static_cast<unsigned long long>(lineDown));
  std::printf("  bytes for the session                %6llu\n",
              static_cast<unsigned long long>(run.total));
  std::printf("  exit code                            %6d\n", code);
}

}  // namespace
}  // namespace appgen

int main(int argc, char** argv) {
  using namespace appgen;
  std::printf(
      "Simulated terminal, 80x50, one scripted session (title, menu, rules, form by paste, "
      "exit):\n");
  std::printf("  %-11s %10s %10s %10s %12s %12s %7s %6s %8s\n", "colours", "menu turn", "line down",
              "page down", "to the menu", "session", "frames", "exit", "run (s)");
  // Each mode runs the same scripted session, so the columns compare directly.
  const std::pair<const char*, ColourMode> modes[] = {{"24-bit", ColourMode::TrueColour},
                                                      {"256", ColourMode::Xterm256},
                                                      {"16", ColourMode::Ansi16}};
  for (const auto& [name, mode] : modes) {
    const SessionFigures f = RunSession(mode);
    std::printf("  %-11s %10llu %10llu %10llu %12llu %12llu %7llu %6d %8.2f\n", name,
                static_cast<unsigned long long>(f.menuTurn),
                static_cast<unsigned long long>(f.lineDown),
                static_cast<unsigned long long>(f.pageDown),
                static_cast<unsigned long long>(f.title), static_cast<unsigned long long>(f.total),
                static_cast<unsigned long long>(f.frames), f.exitCode, f.seconds);
  }
  // --no-pty skips the real-program part, which needs the built binary and a pseudo-terminal.
  if (argc > 1 && std::string(argv[1]) == "--no-pty") return 0;
  RunInPty();
  return 0;
}
