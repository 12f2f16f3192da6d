// The terminal front-end over slow links: the real program in a pseudo-terminal whose far
// end models a link of a given rate, either read directly at that rate or through a 1 MiB
// buffer drained at that rate (as sshd sits between a program and its caller). The far
// end is a terminal (libvterm): it shows what has crossed the link and answers the
// program's questions once the bytes before them have crossed.
//
// Reports, per link: the bytes and wall time of the title phase (start to the main menu
// on the far screen, Space pressed 3 s in) per colour mode and picture protocol, and the
// time from a key to its effect on the far screen: Down during the title's fade-out,
// Down and Up at the menu, Esc after 2 s of held PgDn in the viewer.
//
// Usage: terminal_link_bench [--quick | --titles]   (--quick: the key figures only;
// --titles: the title phase only). LINK_BENCH_GRAPHICS=sixel|kitty: the key figures with
// that picture protocol; LINK_BENCH_PROGRAM: another build of the program to run.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scripted_terminal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::size_t kSshBuffer = 1 << 20;
constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Link {
  const char* name;
  double bitsPerSecond;  // 0: not limited
  bool buffered;
};

// The program on a pseudo-terminal and the far end of its link.
class FarEnd {
 public:
  FarEnd(const Link& link, const std::vector<std::string>& environment) : link_(link) {
    vterm_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    winsize size{};
    size.ws_col = kColumns;
    size.ws_row = kRows;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (chdir(folder_.path().c_str()) != 0) _exit(127);
      for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
      const char* program = std::getenv("LINK_BENCH_PROGRAM");
      execl(program != nullptr ? program : APPGEN_BINARY_PATH, "appgen", "--terminal",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    start_ = last_ = Clock::now();
  }
  ~FarEnd() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(master_);
    vterm_free(vterm_);
  }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  double Elapsed() const { return Seconds(Clock::now() - start_).count(); }
  std::uint64_t Arrived() const { return arrived_; }

  void Type(std::string_view keys) {
    if (write(master_, keys.data(), keys.size()) < 0) std::perror("write");
  }

  // Runs the link until `done` says so or `limit` seconds pass; the seconds it took, or
  // nothing when the limit passed.
  std::optional<double> RunUntil(const std::function<bool()>& done, double limit) {
    const auto begin = Clock::now();
    while (Seconds(Clock::now() - begin).count() < limit) {
      Step();
      if (done()) return Seconds(Clock::now() - begin).count();
    }
    return std::nullopt;
  }
  void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
  }

  std::string RowText(int row) const {
    std::string text;
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
      const std::uint32_t c = cell.chars[0];
      text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
    }
    return text;
  }
  bool Shows(std::string_view text) const {
    for (int row = 0; row < kRows; ++row) {
      if (RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  // One millisecond of the link.
  void Step() {
    const auto now = Clock::now();
    const double dt = Seconds(now - last_).count();
    last_ = now;
    const double bytesPerSecond = link_.bitsPerSecond / 8;
    if (bytesPerSecond > 0) {
      // A link of this rate sends no burst longer than a few milliseconds' worth.
      tokens_ = std::min(tokens_ + dt * bytesPerSecond, std::max(bytesPerSecond / 100, 512.0));
    }
    pollfd fd{master_, POLLIN, 0};
    const bool wantRead = bytesPerSecond == 0 || link_.buffered ? buffer_.size() < kSshBuffer
                                                                : tokens_ >= 1;
    if (poll(&fd, wantRead ? 1 : 0, 1) > 0 && (fd.revents & POLLIN) != 0) {
      std::size_t room = 65536;
      if (bytesPerSecond > 0 && !link_.buffered) room = static_cast<std::size_t>(tokens_);
      if (link_.buffered) room = std::min(room, kSshBuffer - buffer_.size());
      std::string chunk(room, '\0');
      const ssize_t n = read(master_, chunk.data(), chunk.size());
      if (n > 0) buffer_.append(chunk.data(), static_cast<std::size_t>(n));
    } else if (!wantRead) {
      usleep(1000);
    }
    std::size_t pass = buffer_.size();
    if (bytesPerSecond > 0) pass = std::min(pass, static_cast<std::size_t>(tokens_));
    if (pass > 0) {
      vterm_input_write(vterm_, buffer_.data(), pass);
      buffer_.erase(0, pass);
      arrived_ += pass;
      if (bytesPerSecond > 0) tokens_ -= static_cast<double>(pass);
      // The far end's answers go back at once (the way back is not the bottleneck):
      // the cursor position and the device attributes, as every terminal answers them.
      // libvterm's answers to the colour questions are left out, so that the colour mode
      // is the one the environment names.
      char answer[256];
      std::size_t length = 0;
      while ((length = vterm_output_read(vterm_, answer, sizeof answer)) > 0)
        answers_.append(answer, length);
      for (std::size_t end = 0; (end = answers_.find_first_of("Rc\\", 1)) != std::string::npos;) {
        if (answers_.compare(0, 2, "\x1b[") == 0 && answers_[end] != '\\')
          Type(std::string_view(answers_).substr(0, end + 1));
        answers_.erase(0, end + 1);
      }
    }
  }

  Link link_;
  appgen::bench::BenchFolder folder_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  Clock::time_point start_;
  Clock::time_point last_;
  double tokens_ = 0;
  std::string buffer_;   // read from the program, not yet across the link
  std::string answers_;  // the far end's answers, not yet sorted
  std::uint64_t arrived_ = 0;
};

constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kPageDown = "\x1b[6~";
constexpr int kMiddleRow = 14;  // the menu's highlighted item

struct Samples {
  std::vector<double> values;
  bool missed = false;
  void Add(const std::optional<double>& v) {
    if (v) {
      values.push_back(*v * 1000);
    } else {
      missed = true;
    }
  }
  std::string Text(double scale = 1) const {
    if (values.empty()) return "missed";
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    char text[96];
    std::snprintf(text, sizeof text, "%6.0f %6.0f %6.0f%s", sorted.front() * scale,
                  sorted[sorted.size() / 2] * scale, sorted.back() * scale,
                  missed ? " (some missed)" : "");
    return text;
  }
};

struct TitleFigures {
  std::optional<double> seconds;  // start to the menu on the far screen
  std::uint64_t bytes = 0;
};

// Start, Space 3 s in, until the menu is on the far screen.
TitleFigures TitlePhase(FarEnd& far, bool downDuringFade, Samples* fadeDown) {
  TitleFigures figures;
  far.RunFor(3.0);
  far.Type(" ");
  std::optional<double> menu;
  if (downDuringFade) {
    far.RunFor(0.3);
    far.Type(kDown);
    const double pressed = far.Elapsed();
    const auto turned = far.RunUntil(
        [&] {
          if (!menu && far.Shows("View")) menu = far.Elapsed();
          return far.RowText(kMiddleRow).find("Message Bases") != std::string::npos ||
                 far.RowText(kMiddleRow).find("Fill Out") != std::string::npos;
        },
        60);
    if (turned && fadeDown) fadeDown->Add(far.Elapsed() - pressed);
    if (!turned && std::getenv("LINK_BENCH_SHOW") != nullptr) {
      for (int row = 0; row < kRows; ++row) std::fprintf(stderr, "|%s|\n", far.RowText(row).c_str());
    }
    figures.seconds = menu;
  } else {
    const auto shown = far.RunUntil([&] { return far.Shows("View Rules and Regulations"); }, 60);
    if (shown) figures.seconds = *shown + 3.0;
  }
  figures.bytes = far.Arrived();
  return figures;
}

struct KeyFigures {
  Samples title;
  Samples titleBytes;
  Samples fadeDown;
  Samples menuTurn;
  Samples escape;
};

// The look of the key runs: 24-bit colour, half blocks unless LINK_BENCH_GRAPHICS says.
std::vector<std::string> KeyLook() {
  std::vector<std::string> environment = {"TERM=xterm-256color", "COLORTERM=truecolor"};
  if (const char* graphics = std::getenv("LINK_BENCH_GRAPHICS"))
    environment.push_back(std::string("APPGEN_GRAPHICS=") + graphics);
  return environment;
}

void KeyRun(const Link& link, KeyFigures& figures) {
  FarEnd far(link, KeyLook());
  const TitleFigures title = TitlePhase(far, true, &figures.fadeDown);
  figures.title.Add(title.seconds);
  figures.titleBytes.values.push_back(static_cast<double>(title.bytes));
  const auto middleHas = [&](const char* text) {
    return far.RowText(kMiddleRow).find(text) != std::string::npos;
  };
  far.RunFor(0.5);
  for (int i = 0; i < 3; ++i) {
    far.Type(kUp);
    figures.menuTurn.Add(far.RunUntil([&] { return middleHas("View Rules"); }, 20));
    far.RunFor(0.3);
    far.Type(kDown);
    figures.menuTurn.Add(far.RunUntil([&] { return !middleHas("View Rules"); }, 20));
    far.RunFor(0.3);
  }
  far.Type(kUp);
  far.RunUntil([&] { return middleHas("View Rules"); }, 20);
  far.RunFor(0.3);
  far.Type("\r");
  far.RunUntil([&] { return !far.Shows("View Rules and Regulations"); }, 20);
  far.RunFor(1.0);
  // PgDn held: 30 repeats a second for 2 s, as a keyboard's auto-repeat sends them.
  for (int i = 0; i < 60; ++i) {
    far.Type(kPageDown);
    far.RunFor(1.0 / 30);
  }
  far.Type("\x1b");
  figures.escape.Add(far.RunUntil([&] { return far.Shows("View Rules and Regulations"); }, 60));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  const bool quick = option == "--quick";
  const Link links[] = {{"unthrottled", 0, false},
                        {"1 Mbit/s, read directly", 1e6, false},
                        {"1 Mbit/s, 1 MiB buffer", 1e6, true},
                        {"256 kbit/s, read directly", 256e3, false},
                        {"256 kbit/s, 1 MiB buffer", 256e3, true}};

  constexpr int kKeyRuns = 3;
  const char* graphics = std::getenv("LINK_BENCH_GRAPHICS");
  std::printf("Keys (24-bit colour, %s, 80x25, %d runs), min median max:\n",
              graphics != nullptr ? graphics : "half blocks", kKeyRuns);
  std::printf("  %-27s %22s %22s %22s %22s %22s\n", "link", "title (ms)", "title (kB)",
              "Down in fade-out (ms)", "Down/Up at menu (ms)", "Esc after PgDn (ms)");
  for (const Link& link : links) {
    if (option == "--titles") break;
    if (std::getenv("LINK_BENCH_ONLY") != nullptr &&
        std::string(link.name).find(std::getenv("LINK_BENCH_ONLY")) == std::string::npos)
      continue;
    KeyFigures f;
    for (int run = 0; run < kKeyRuns; ++run) KeyRun(link, f);
    std::printf("  %-27s %22s %22s %22s %22s %22s\n", link.name, f.title.Text().c_str(),
                f.titleBytes.Text(0.001).c_str(), f.fadeDown.Text().c_str(),
                f.menuTurn.Text().c_str(), f.escape.Text().c_str());
    std::fflush(stdout);
  }
  if (quick) return 0;

  struct Look {
    const char* name;
    std::vector<std::string> environment;
  };
  const Look looks[] = {
      {"24-bit", {"TERM=xterm-256color", "COLORTERM=truecolor"}},
      {"256", {"TERM=xterm-256color"}},
      {"16", {"TERM=linux"}},
      {"sixel", {"TERM=xterm-256color", "COLORTERM=truecolor", "APPGEN_GRAPHICS=sixel"}},
      {"kitty", {"TERM=xterm-256color", "COLORTERM=truecolor", "APPGEN_GRAPHICS=kitty"}},
  };
  std::printf("\nTitle phase (start to the main menu on the far screen; Space at 3 s):\n");
  std::printf("  %-27s", "link");
  for (const Look& look : looks) std::printf(" %20s", look.name);
  std::printf("\n  %-27s", "");
  for (std::size_t i = 0; i < std::size(looks); ++i) std::printf(" %9s %10s", "s", "bytes");
  std::printf("\n");
  for (const Link& link : links) {
    std::printf("  %-27s", link.name);
    for (const Look& look : looks) {
      FarEnd far(link, look.environment);
      const TitleFigures f = TitlePhase(far, false, nullptr);
      std::printf(" %9.2f %10llu", f.seconds.value_or(-1),
                  static_cast<unsigned long long>(f.bytes));
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
