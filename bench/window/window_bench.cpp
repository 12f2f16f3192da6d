// What a person feels of the window front-end, measured against the wall clock: start-up
// to the title picture's first frame, the pace of a slide-in and of the exit marquee, and
// the CPU the process uses while the program waits for a key. Needs a display (run it
// under Xvfb with bench/window/run.sh); prints one line per figure.

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/console.h"
#include "display/marquee.h"
#include "display/slide_in.h"
#include "display/video.h"
#include "hosts/options.h"
#include "hosts/window/window.h"
#include "hosts/window/window_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "screens/screens.h"

namespace appgen {
namespace {

using WallClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

double MillisecondsSince(WallClock::time_point start) {
  return Milliseconds(WallClock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void Report(const char* figure, double value, const char* unit, const char* goal, bool met) {
  std::printf("%-52s %10.2f %-4s goal %-18s %s\n", figure, value, unit, goal,
              met ? "met" : "NOT MET");
  std::fflush(stdout);
}

// A folder holding the program's data files, the working folder while it exists.
class DataFolder {
 public:
  DataFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("appgen-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(APPGEN_SOURCE_DIR) / "data")) {
      if (entry.is_regular_file()) {
        std::filesystem::copy_file(entry.path(), path_ / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    std::filesystem::current_path(path_);
  }
  ~DataFolder() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

// From the start of a run (before SDL starts) to the first frame of the title picture on
// the screen (the first one in mode 13h: black, as the fade-in begins there).
double FirstTitleFrameMs() {
  const auto start = WallClock::now();
  double firstFrame = -1;
  WindowHooks hooks;
  hooks.framePresented = [&](Pc& pc) {
    if (pc.adapter.IsGraphicsMode()) {
      firstFrame = MillisecondsSince(start);
      throw ProgramExit{0, ""};
    }
  };
  Options options;
  RunProgramInWindow(options, RunAppgen, hooks);
  return firstFrame;
}

// Lets the window come up and shows the first frame; the second, shorter wait then ends
// on a sleep to its deadline, so that the measurement starts with the emulated clock on
// the wall clock (not behind it by the first frame's drawing time).
void SettleWithWallClock(Pc& pc) {
  DelayMs(pc, 500);
  DelayMs(pc, 100);
}

struct SlideInTiming {
  double wallMs = 0;
  double emulatedMs = 0;
  double stepsWallMs = 0;  // without the retrace wait that comes first
};

SlideInTiming TimeSlideIn() {
  SlideInTiming timing;
  const std::string text(50, 'W');
  Options options;
  RunProgramInWindow(options, [&](Pc& pc) {
    Console con;
    StartConsole(pc, con);
    SetVideoMode(pc, 0x03);
    SettleWithWallClock(pc);
    const Nanoseconds emulatedStart = pc.clock.Now();
    const auto start = WallClock::now();
    SlideInText(pc, con, text, 2, 15, 1);
    timing.wallMs = MillisecondsSince(start);
    timing.emulatedMs = static_cast<double>(pc.clock.Now() - emulatedStart) / 1e6;
    // The slide-in first waits for the next retrace: from the start to the next frame.
    const Nanoseconds retraceWait =
        (emulatedStart / kFramePeriod + 1) * kFramePeriod - emulatedStart;
    timing.stepsWallMs = timing.wallMs - static_cast<double>(retraceWait) / 1e6;
    return 0;
  });
  return timing;
}

struct MarqueeTiming {
  double stepsPerSecond = 0;
  double framesShownPerSecond = 0;
};

MarqueeTiming TimeMarquee(std::chrono::seconds length) {
  MarqueeTiming timing;
  WallClock::time_point start;
  bool running = false;
  int presents = 0;
  WindowHooks hooks;
  hooks.framePresented = [&](Pc& pc) {
    if (!running) return;
    ++presents;
    if (WallClock::now() - start >= length && pc.keyboard.Empty())
      pc.keyboard.Press(KeyPress{0x39, ' '});
  };
  Options options;
  RunProgramInWindow(
      options,
      [&](Pc& pc) {
        Console con;
        StartConsole(pc, con);
        ClearScreen(pc, con);
        UncrunchScreen(pc, ExitScreen);
        SettleWithWallClock(pc);
        // Each step of the marquee waits for one retrace: steps are frames passed.
        const std::int64_t firstFrame = pc.clock.Frame();
        start = WallClock::now();
        running = true;
        RunMarquee(pc, con);
        const double seconds = MillisecondsSince(start) / 1e3;
        timing.stepsPerSecond = static_cast<double>(pc.clock.Frame() - firstFrame) / seconds;
        timing.framesShownPerSecond = presents / seconds;
        return 0;
      },
      hooks);
  return timing;
}

// CPU used while the program waits for a key, after these keys (X keycodes, typed with
// xdotool 1.5 s apart once the title picture is up) and a pause for the screen to settle.
// A watcher thread measures; the run is then ended as an interrupt from the terminal
// ends it (SDL turns SIGINT into a quit).
double IdleCpuPercent(const std::vector<std::string>& keycodes, std::chrono::seconds settle,
                      std::chrono::seconds length) {
  std::atomic<bool> started = false;
  double percent = -1;
  WindowHooks hooks;
  hooks.framePresented = [&](Pc&) { started = true; };
  std::thread watcher([&] {
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the fade-in
    for (const std::string& keycode : keycodes) {
      const std::string command =
          "xdotool search --name '^CorvoNet Application Generator$' windowfocus --sync key " +
          keycode;
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    std::this_thread::sleep_for(settle);
    const double cpuStart = ProcessCpuMs();
    const auto start = WallClock::now();
    std::this_thread::sleep_for(length);
    percent = 100.0 * (ProcessCpuMs() - cpuStart) / MillisecondsSince(start);
    ::kill(::getpid(), SIGINT);
  });
  Options options;
  RunProgramInWindow(options, RunAppgen, hooks);
  watcher.join();
  return percent;
}

}  // namespace
}  // namespace appgen

int main(int argc, char** argv) {
  using namespace appgen;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  DataFolder folder;
  std::printf(
      "window front-end under %s, SDL_RENDER_DRIVER=%s\n",
      std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "?",
      std::getenv("SDL_RENDER_DRIVER") ? std::getenv("SDL_RENDER_DRIVER") : "(SDL's choice)");

  // With no option, appgen takes the same way as with --window (one start of SDL).
  std::vector<double> firstFrames;
  for (int i = 0; i < runs; ++i) firstFrames.push_back(FirstTitleFrameMs());
  const double firstFrameMs = Median(firstFrames);
  Report("first title frame, appgen / appgen --window (median)", firstFrameMs, "ms", "< 50 ms",
         firstFrameMs >= 0 && firstFrameMs < 50);

  std::vector<double> slideWall, slideSteps, slideEmulated;
  for (int i = 0; i < std::max(1, runs / 2); ++i) {
    const SlideInTiming t = TimeSlideIn();
    slideWall.push_back(t.wallMs);
    slideSteps.push_back(t.stepsWallMs);
    slideEmulated.push_back(t.emulatedMs);
  }
  const double steps = Median(slideSteps);
  Report("50-character slide-in, steps (wall, median)", steps, "ms", "2775 ms +- 1%",
         steps > 2775 * 0.99 && steps < 2775 * 1.01);
  Report("50-character slide-in, with retrace wait (wall)", Median(slideWall), "ms",
         "(emulated below)", true);
  Report("50-character slide-in, with retrace wait (emulated)", Median(slideEmulated), "ms",
         "(reference)", true);

  const MarqueeTiming marquee = TimeMarquee(std::chrono::seconds(10));
  Report("marquee steps per second (10 s)", marquee.stepsPerSecond, "/s", "70.09 +- 0.5%",
         marquee.stepsPerSecond > 70.086 * 0.995 && marquee.stepsPerSecond < 70.086 * 1.005);
  Report("marquee frames shown per second", marquee.framesShownPerSecond, "/s", "<= 70.09",
         marquee.framesShownPerSecond < 70.086 * 1.005);

  // X keycodes: 36 Enter, 116 Down.
  const double menuCpu = IdleCpuPercent({"36"}, std::chrono::seconds(1), std::chrono::seconds(10));
  Report("CPU while the menu waits (10 s)", menuCpu, "%", "< 1% of a core",
         menuCpu >= 0 && menuCpu < 1);
  const double formCpu =
      IdleCpuPercent({"36", "116", "116", "36"}, std::chrono::seconds(4), std::chrono::seconds(10));
  Report("CPU while the form waits, cursor blinking (10 s)", formCpu, "%", "(no goal)", true);
  return 0;
}
