// What a person sees of the window front-end, measured from outside: `appgen --window
// --verbose` is started as a person starts it, under the X server named by DISPLAY
// (bench/window/run.sh starts Xvfb at 1920x1080 for it), and watched through the X
// server: the time from exec to the first non-black pixel of the title picture, the
// marquee's steps as the screen shows them, the first prompt's slide-in, and the CPU of
// appgen and of the X server during the fades, the exit marquee and the waiting form.
// Frame lateness comes from inside, from the line appgen --verbose writes at its end.
// Keys are typed through the XTEST extension. Prints one line per figure.
//
// Usage: appgen_window_bench APPGEN XSERVER_PID [RUNS]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of a process, all its threads, in nanoseconds (the scheduler's own count).
long long CpuNs(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long running = 0;
    if (in >> running) total += running;
  }
  return total;
}

struct CpuShare {
  double appgen = 0;  // percent of one core
  double server = 0;
};

class CpuMeter {
 public:
  CpuMeter(pid_t appgen, pid_t server)
      : appgen_(appgen), server_(server), start_(Clock::now()), appgenNs_(CpuNs(appgen)), serverNs_(CpuNs(server)) {}
  CpuShare Share() const {
    const double wallNs = std::chrono::duration<double, std::nano>(Clock::now() - start_).count();
    return {100.0 * static_cast<double>(CpuNs(appgen_) - appgenNs_) / wallNs,
            100.0 * static_cast<double>(CpuNs(server_) - serverNs_) / wallNs};
  }

 private:
  pid_t appgen_, server_;
  Clock::time_point start_;
  long long appgenNs_, serverNs_;
};

struct Stats {
  double min = 0, median = 0, max = 0;
};
Stats Summarise(std::vector<double> values) {
  if (values.empty()) return {-1, -1, -1};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

// A folder holding the program's data files.
class DataFolder {
 public:
  DataFolder() {
    path_ = std::filesystem::temp_directory_path() / ("appgen-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(APPGEN_SOURCE_DIR) / "data")) {
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), path_ / entry.path().filename());
    }
  }
  ~DataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go

// The X server as a person's eyes and fingers: damage on every top-level window,
// pictures of them, keys.
class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display (run under bench/window/run.sh)");
    XSetErrorHandler(IgnoreXErrors);
    int error = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &error)) throw std::runtime_error("no DAMAGE extension");
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~Screen() { XCloseDisplay(display_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Waits for the next change on any window; the window, or nothing at the deadline.
  std::optional<Window> NextDamage(Clock::time_point deadline) {
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == CreateNotify) {
          XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty);
        } else if (event.type == damageEvent_ + XDamageNotify) {
          const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
          XDamageSubtract(display_, notify.damage, None, None);
          return notify.drawable;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  // Pixels (0xRRGGBB) of a part of a window; empty if it cannot be read.
  std::vector<std::uint32_t> Grab(Window window, int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width * height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column)
        pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return pixels;
  }

  std::pair<int, int> Size(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {0, 0};
    return {attributes.width, attributes.height};
  }

  void Key(Window window, KeySym key) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }

  // Drops the changes reported so far.
  void Drain() {
    while (NextDamage(Clock::now())) {
    }
  }

 private:
  Display* display_;
  int damageEvent_ = 0;
};

// appgen --window --verbose in the data folder, its standard error in a file.
class Appgen {
 public:
  Appgen(const std::string& program, const std::filesystem::path& folder, const std::string& renderer)
      : errors_(folder.string() + ".stderr") {
    exec_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      const int err = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      if (renderer.empty()) {
        ::unsetenv("SDL_RENDER_DRIVER");
      } else {
        ::setenv("SDL_RENDER_DRIVER", renderer.c_str(), 1);
      }
      ::execl(program.c_str(), program.c_str(), "--window", "--verbose", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Appgen() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Appgen(const Appgen&) = delete;
  Appgen& operator=(const Appgen&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point exec() const { return exec_; }

  // Ends it as an interrupt from the terminal does (or waits for its own end) and
  // returns what it wrote to standard error.
  std::string End(bool interrupt) {
    if (interrupt) ::kill(pid_, SIGINT);
    for (int i = 0; i < 500 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::ifstream in(errors_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = -1;
  Clock::time_point exec_;
  std::filesystem::path errors_;
};

// Waits for the first non-black pixel on any window: the title picture's first fade step.
// Returns the window and the time it was seen.
std::optional<std::pair<Window, Clock::time_point>> FirstPicture(Screen& screen, Clock::time_point deadline) {
  while (const auto window = screen.NextDamage(deadline)) {
    const auto [width, height] = screen.Size(*window);
    if (width < 64 || height < 64) continue;
    const auto pixels = screen.Grab(*window, 0, 0, width, height);
    const auto seen = Clock::now();
    if (std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != 0; })) {
      return std::make_pair(*window, seen);
    }
  }
  return std::nullopt;
}

// Pixel lines across text row `row` (0-based, 16-line cells) of a 4:3 picture filling
// the window: three lines through the middle of its cells.
std::vector<std::uint32_t> RowLines(Screen& screen, Window window, int row) {
  const auto [width, height] = screen.Size(window);
  const int pictureWidth = std::min(width, height * 4 / 3);
  const int pictureHeight = pictureWidth * 3 / 4;
  const int top = (height - pictureHeight) / 2;
  std::vector<std::uint32_t> lines;
  for (const int line : {5, 8, 11}) {
    const int y = top + (row * 16 + line) * pictureHeight / 400;
    const auto pixels = screen.Grab(window, 0, y, width, 1);
    lines.insert(lines.end(), pixels.begin(), pixels.end());
  }
  return lines;
}

// The times at which text rows changed on the screen, watched for `length`.
std::vector<Clock::time_point> RowChanges(Screen& screen, Window window, const std::vector<int>& rows,
                                          Clock::duration length) {
  std::vector<Clock::time_point> changes;
  const auto look = [&] {
    std::vector<std::uint32_t> all;
    for (const int row : rows) {
      const auto lines = RowLines(screen, window, row);
      all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
  };
  std::vector<std::uint32_t> last = look();
  const auto end = Clock::now() + length;
  while (screen.NextDamage(end)) {
    auto now = look();
    if (now != last) changes.push_back(Clock::now());
    last = std::move(now);
  }
  return changes;
}

std::string LatenessLine(const std::string& errors) {
  const auto at = errors.find("frames presented");
  if (at == std::string::npos) return "(no lateness line)";
  return errors.substr(at, errors.find('\n', at) - at);
}

void Print(const char* figure, const std::string& value) {
  std::printf("  %-44s %s\n", figure, value.c_str());
  std::fflush(stdout);
}
std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

struct Session {
  double firstPictureMs = -1;
  CpuShare fadeIn, fadeOut, form, marquee;
  double slideInMs = -1;
  double marqueeStepsPerSecond = -1;
  std::string lateness;
};

constexpr int kPromptRow = 1;       // the form's prompt (row 2 on the screen)
constexpr int kMarqueeTop = 11;     // rows 12 and 22
constexpr int kMarqueeBottom = 21;

// Title (fade in, fade out), menu, form: first picture, fade CPU, the first prompt's
// slide-in, the waiting form's CPU.
Session TitleAndForm(const std::string& program, const DataFolder& folder, const std::string& renderer,
                     pid_t server, bool full) {
  Screen screen;
  Appgen appgen(program, folder.path(), renderer);
  Session session;
  const auto first = FirstPicture(screen, Clock::now() + 10s);
  if (!first) {
    session.lateness = LatenessLine(appgen.End(true));
    return session;
  }
  const auto [window, seen] = *first;
  session.firstPictureMs = Ms(seen - appgen.exec());
  if (!full) {
    session.lateness = LatenessLine(appgen.End(true));
    return session;
  }
  {
    const CpuMeter meter(appgen.pid(), server);
    std::this_thread::sleep_until(seen + 850ms);  // the fade-in lasts 64 frames, 913 ms
    session.fadeIn = meter.Share();
  }
  std::this_thread::sleep_for(1500ms);
  screen.Key(window, XK_Return);
  {
    const CpuMeter meter(appgen.pid(), server);
    std::this_thread::sleep_for(850ms);
    session.fadeOut = meter.Share();
  }
  std::this_thread::sleep_for(2000ms);
  screen.Drain();
  screen.Key(window, XK_Down);
  std::this_thread::sleep_for(300ms);
  screen.Key(window, XK_Down);
  std::this_thread::sleep_for(300ms);
  screen.Key(window, XK_Return);
  // The form is drawn with its prompt row blank; then the prompt slides in.
  const auto changes = RowChanges(screen, window, {kPromptRow}, 4s);
  if (changes.size() >= 2) session.slideInMs = Ms(changes.back() - changes.front());
  {
    const CpuMeter meter(appgen.pid(), server);
    std::this_thread::sleep_for(10s);
    session.form = meter.Share();
  }
  session.lateness = LatenessLine(appgen.End(true));
  return session;
}

// Title, menu, exit marquee: steps shown per second and CPU, then a key ends the run.
Session Marquee(const std::string& program, const DataFolder& folder, const std::string& renderer, pid_t server) {
  Screen screen;
  Appgen appgen(program, folder.path(), renderer);
  Session session;
  const auto first = FirstPicture(screen, Clock::now() + 10s);
  if (!first) return session;
  const Window window = first->first;
  session.firstPictureMs = Ms(first->second - appgen.exec());
  std::this_thread::sleep_for(2000ms);
  screen.Key(window, XK_Return);
  std::this_thread::sleep_for(2500ms);
  screen.Key(window, XK_Down);  // the menu's first key is only read
  std::this_thread::sleep_for(500ms);
  screen.Key(window, XK_Escape);
  std::this_thread::sleep_for(1500ms);  // the exit screen is up, its marquee running
  screen.Drain();
  const CpuMeter meter(appgen.pid(), server);
  const auto changes = RowChanges(screen, window, {kMarqueeTop, kMarqueeBottom}, 10s);
  session.marquee = meter.Share();
  if (changes.size() >= 2) {
    session.marqueeStepsPerSecond =
        static_cast<double>(changes.size() - 1) / (Ms(changes.back() - changes.front()) / 1000.0);
  }
  screen.Key(window, XK_space);
  session.lateness = LatenessLine(appgen.End(false));
  return session;
}

std::string Cpu(const std::vector<CpuShare>& shares) {
  std::vector<double> appgen, server;
  for (const CpuShare& s : shares) {
    appgen.push_back(s.appgen);
    server.push_back(s.server);
  }
  const Stats a = Summarise(appgen);
  const Stats x = Summarise(server);
  return Format("appgen %5.1f %% (%.1f-%.1f)", a.median, a.min, a.max) +
         Format("   X server %5.1f %% (%.1f-%.1f)", x.median, x.min, x.max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s APPGEN XSERVER_PID [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const pid_t server = static_cast<pid_t>(std::atoi(argv[2]));
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const DataFolder folder;
  for (const std::string renderer : {"", "software", "opengl"}) {
    // BENCH_RENDERER=NAME measures one of them only.
    const char* only = std::getenv("BENCH_RENDERER");
    if (only != nullptr && renderer != (std::string(only) == "own" ? "" : only)) continue;
    std::printf("SDL_RENDER_DRIVER=%s\n", renderer.empty() ? "(unset: appgen's own choice)" : renderer.c_str());
    std::vector<double> firstPictures, slideIns, steps;
    std::vector<CpuShare> fades, forms, marquees;
    std::vector<std::string> lateness;
    for (int run = 0; run < runs; ++run) {
      const Session a = TitleAndForm(program, folder, renderer, server, true);
      const Session b = Marquee(program, folder, renderer, server);
      const Session c = TitleAndForm(program, folder, renderer, server, false);
      for (const Session* s : {&a, &b, &c}) {
        if (s->firstPictureMs >= 0) firstPictures.push_back(s->firstPictureMs);
      }
      if (a.slideInMs >= 0) slideIns.push_back(a.slideInMs);
      if (b.marqueeStepsPerSecond >= 0) steps.push_back(b.marqueeStepsPerSecond);
      fades.push_back(a.fadeIn);
      fades.push_back(a.fadeOut);
      forms.push_back(a.form);
      marquees.push_back(b.marquee);
      lateness.push_back("title+form: " + a.lateness);
      lateness.push_back("marquee:    " + b.lateness);
    }
    const Stats first = Summarise(firstPictures);
    Print("exec to first non-black pixel (ms)", Format("%.0f median (%.0f-%.0f)", first.median, first.min, first.max) +
                                                    Format("   goal < 100, n=%.0f", static_cast<double>(firstPictures.size())));
    const Stats step = Summarise(steps);
    Print("marquee steps shown per second", Format("%.2f median (%.2f-%.2f)   goal 70.086 +-0.5%%", step.median, step.min, step.max));
    const Stats slide = Summarise(slideIns);
    // "Handle:  " slides in over 684 ms; its last two characters are blanks on the row's
    // own colour, so the screen shows the first seven: 81 x 7 - 28 = 539 ms.
    Print("first prompt slide-in, as shown (ms)",
          Format("%.1f median (%.1f-%.1f)   at the emulated pace 539", slide.median, slide.min, slide.max));
    Print("CPU, title fades", Cpu(fades) + "   goal appgen < 15 %");
    Print("CPU, exit marquee", Cpu(marquees) + "   goal appgen < 5 %");
    Print("CPU, waiting form (cursor blinks)", Cpu(forms) + "   goal appgen < 1 %");
    for (const std::string& line : lateness) Print("frame lateness", line);
    std::printf("\n");
  }
  return 0;
}
