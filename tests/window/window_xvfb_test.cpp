// The window front-end under a virtual X server: real key events (xdotool, by raw
// keycode, since its keypad names toggle Num Lock on their own), screenshots of the
// window (ImageMagick's import) compared pixel for pixel with the renderer's own pictures
// of the same states (snapshots of the script front-end), scaled the same way.
//
// The cursor and blinking characters change the picture every 8 frames. Each state is
// rendered at every blink phase (snapshots 40 ms apart for half a second, more than the
// 32-frame cycle) and the window must show one of them exactly; it is screenshotted
// until it does or the time runs out. So nothing is masked: the cursor cell counts too.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "hosts/options.h"
#include "hosts/window/drawing_choice.h"
#include "hosts/window/window_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/renderer.h"
#include "testing/testing.h"
#include "window/x_session.h"

// After the program's headers: Xlib's macros (KeyPress) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace appgen {
namespace {

using namespace std::chrono_literals;
using testing::Image;
using testing::WindowRun;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// X keycodes of the server's default keymap (evdev, US). Two-digit numbers are keycodes
// to xdotool; Escape goes by name, its keycode 9 being the keysym of the digit.
constexpr const char* kEscape = "Escape";
constexpr const char* kEnter = "36";
constexpr const char* kBackspace = "22";
constexpr const char* kSpace = "65";
constexpr const char* kDown = "116";
constexpr const char* kPageDown = "117";
constexpr const char* kKeypad8 = "80";
constexpr const char* kKeypad2 = "88";
constexpr const char* kNumLock = "77";
constexpr const char* kShift = "50";
constexpr const char* kControl = "37";
constexpr const char* kAlt = "64";
constexpr const char* kPause = "127";
constexpr const char* kLetterH = "43";
constexpr const char* kLetterI = "31";
constexpr const char* kLetterV = "55";
constexpr const char* kInsert = "118";

// Sets a variable for the programs started from here; an empty value removes it.
void SetEnvironment(const char* name, const char* value) {
  if (*value == '\0') {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

bool ToolsPresent() {
  return std::string_view(APPGEN_XVFB) != "" && std::string_view(APPGEN_XDOTOOL) != "" &&
         std::string_view(APPGEN_IMPORT) != "";
}

// --- the picture as the window must show it -------------------------------------------

struct Placement {
  int x, y, width, height;
};

// The picture fills the window at 4:3, centred; with --integer-scale it keeps its own
// pixels at the largest whole multiple that fits.
Placement PlaceIn(int windowWidth, int windowHeight, int width, int height, bool integerScale) {
  const int factor = std::min(windowWidth / width, windowHeight / height);
  if (integerScale && factor >= 1) {
    return {(windowWidth - width * factor) / 2, (windowHeight - height * factor) / 2,
            width * factor, height * factor};
  }
  const int w = std::min(windowWidth, windowHeight * 4 / 3);
  const int h = w * 3 / 4;
  return {(windowWidth - w) / 2, (windowHeight - h) / 2, w, h};
}

// For each of `to` destination pixels, the source pixels a nearest-neighbour scaler may
// take: the one under the destination pixel's centre, or either one where that centre
// falls exactly on the border between two (renderers round such ties either way).
std::vector<std::array<int, 2>> SourcePixels(int to, int from) {
  std::vector<std::array<int, 2>> sources;
  for (int d = 0; d < to; ++d) {
    const long long position = static_cast<long long>(2 * d + 1) * from;
    const auto source = static_cast<int>(position / (2LL * to));
    const bool tie = position % (2LL * to) == 0;
    sources.push_back({tie ? source - 1 : source, source});
  }
  return sources;
}

// The pixels of a screenshot that differ from the picture scaled into the window.
std::size_t Mismatches(const Image& shot, const Image& picture, bool integerScale) {
  const Placement place =
      PlaceIn(shot.width, shot.height, picture.width, picture.height, integerScale);
  const auto columns = SourcePixels(place.width, picture.width);
  const auto rows = SourcePixels(place.height, picture.height);
  std::size_t wrong = 0;
  for (int y = 0; y < shot.height; ++y) {
    const int row = y - place.y;
    for (int x = 0; x < shot.width; ++x) {
      const int column = x - place.x;
      const std::uint32_t seen = shot.At(x, y);
      if (row < 0 || row >= place.height || column < 0 || column >= place.width) {
        wrong += seen != 0;  // the letter-box is black
        continue;
      }
      bool ok = false;
      for (const int sy : rows[static_cast<std::size_t>(row)]) {
        for (const int sx : columns[static_cast<std::size_t>(column)])
          ok = ok || picture.At(sx, sy) == seen;
      }
      wrong += !ok;
    }
  }
  return wrong;
}

Image ScaledForWindow(const Image& picture, int windowWidth, int windowHeight, bool integerScale) {
  const Placement place =
      PlaceIn(windowWidth, windowHeight, picture.width, picture.height, integerScale);
  const auto columns = SourcePixels(place.width, picture.width);
  const auto rows = SourcePixels(place.height, picture.height);
  Image out{windowWidth, windowHeight,
            std::vector<std::uint32_t>(static_cast<std::size_t>(windowWidth * windowHeight))};
  for (int y = 0; y < place.height; ++y) {
    for (int x = 0; x < place.width; ++x) {
      out.pixels[static_cast<std::size_t>((place.y + y) * windowWidth + place.x + x)] =
          picture.At(columns[static_cast<std::size_t>(x)][1], rows[static_cast<std::size_t>(y)][1]);
    }
  }
  return out;
}

// --- scenarios ------------------------------------------------------------------------

// One state of the program: the keys that lead to it from the state before, once as
// xdotool commands for the window and once as key-script steps.
struct Stage {
  std::string name;
  std::vector<std::vector<std::string>> window;
  std::string script;
  int settleMs = 300;  // emulated time for animations to end before the snapshots
};

constexpr int kPhaseSnapshots = 12;
constexpr int kPhaseSnapshotGapMs = 40;

class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsPresent()) {
      GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import (Debian packages xvfb, "
                      "xdotool, imagemagick)";
    }
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // Without a session bus, SDL's input-method probe would start one for every run.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    xvfb_ = std::make_unique<testing::Xvfb>(kScreenWidth, kScreenHeight);
    testing::CopyDataFiles(windowFolder_.path());
    testing::CopyDataFiles(scriptFolder_.path());
  }

  // The renderer's pictures of every stage, each at every blink phase, from one run of
  // the script front-end.
  std::vector<std::vector<Image>> RenderStages(const std::vector<Stage>& stages) {
    std::string script;
    for (const Stage& stage : stages) {
      script += stage.script + "\nwait " + std::to_string(stage.settleMs) + "\n";
      for (int i = 0; i < kPhaseSnapshots; ++i) {
        script += "snap " + stage.name + "-" + std::to_string(i) + ".png\nwait " +
                  std::to_string(kPhaseSnapshotGapMs) + "\n";
      }
    }
    const auto run = testing::RunAppgen(scriptFolder_.path(), script);
    EXPECT_EQ(run.exitCode, 124) << run.errors;  // the script ends while the program waits
    std::vector<std::vector<Image>> pictures;
    for (const Stage& stage : stages) {
      pictures.emplace_back();
      for (int i = 0; i < kPhaseSnapshots; ++i) {
        pictures.back().push_back(testing::DecodePng(
            testing::ReadFile(scriptFolder_ / (stage.name + "-" + std::to_string(i) + ".png"))));
      }
    }
    return pictures;
  }

  // Screenshots the window until it shows one of the pictures exactly. The timeout only
  // bounds a failure: a debug build drawing 1024x768 in software on a machine loaded eight
  // times over took more than 20 s for the title's 1.5 s fade.
  bool Shows(WindowRun& run, const std::vector<Image>& pictures, const std::string& what,
             bool integerScale = false, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t closest = SIZE_MAX;
    Image lastShot;
    const Image* closestPicture = &pictures.front();
    do {
      lastShot = run.Screenshot();
      for (const Image& picture : pictures) {
        const std::size_t wrong = Mismatches(lastShot, picture, integerScale);
        if (wrong == 0) return true;
        if (wrong < closest) {
          closest = wrong;
          closestPicture = &picture;
        }
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    const std::string stem = std::string(APPGEN_TEST_OUTPUT_DIR) + "/" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                             what;
    testing::WritePngFile(lastShot, stem + "-window.png");
    testing::WritePngFile(
        ScaledForWindow(*closestPicture, lastShot.width, lastShot.height, integerScale),
        stem + "-expected.png");
    ADD_FAILURE() << what << ": the window (" << lastShot.width << "x" << lastShot.height
                  << ") never showed the renderer's picture; the closest differs in " << closest
                  << " pixels. See " << stem << "-window.png and -expected.png";
    return false;
  }

  // Starts the program in a window and walks it through the stages.
  void Walk(WindowRun& run, const std::vector<Stage>& stages,
            const std::vector<std::vector<Image>>& pictures, bool integerScale = false) {
    for (std::size_t i = 0; i < stages.size(); ++i) {
      for (const auto& command : stages[i].window) run.Xdotool(command);
      ASSERT_TRUE(Shows(run, pictures[i], stages[i].name, integerScale)) << run.Errors();
    }
  }

  std::unique_ptr<WindowRun> Start(const std::vector<std::string>& options = {},
                                   testing::LeakCheck leaks = testing::LeakCheck::Off) {
    auto run = std::make_unique<WindowRun>(windowFolder_.path(), options, leaks);
    EXPECT_TRUE(run->FindWindow()) << "no window appeared: " << run->Errors();
    return run;
  }

  testing::TempFolder windowFolder_;
  testing::TempFolder scriptFolder_;
  std::unique_ptr<testing::Xvfb> xvfb_;
};

const Stage kTitle{"title", {}, "", 1500};  // after the fade-in
const Stage kMenu{"menu", {{"key", kEnter}}, "key Enter", 1500};

class WindowRenderers : public WindowUnderXvfb,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowRenderers, TitleAndMenuTurnedByTheKeypadWithNumLockOffAndOn) {
  SetEnvironment("SDL_RENDER_DRIVER", GetParam());
  const std::vector<Stage> stages = {
      kTitle,
      kMenu,
      {"keypad-2", {{"key", kKeypad2}}, "key Down"},
      {"num-lock-keypad-2", {{"key", kNumLock}, {"key", kKeypad2}}, "key KP2"},
      {"num-lock-keypad-8", {{"key", kKeypad8}}, "key KP8"},
  };
  const auto pictures = RenderStages(stages);
  // A run that loads no OpenGL (its own choice, without a graphics device to ask) has its
  // leaks checked, with no session bus address, as by hand outside a desktop session
  // (libdbus then leaks ~1 KB in SDL's start-up, which the sanitizer build suppresses).
  const bool openGl = *GetParam() != '\0' || GraphicsDevicePresent();
  if (!openGl) SetEnvironment("DBUS_SESSION_BUS_ADDRESS", "");
  auto run = Start({}, openGl ? testing::LeakCheck::Off : testing::LeakCheck::On);
  Walk(*run, stages, pictures);
  // Esc runs the exit marquee until a key comes; then the program ends normally.
  run->Xdotool({"key", kEscape});
  run->Xdotool({"key", kSpace});
  EXPECT_EQ(run->WaitForExit(15s), 0) << run->Errors();
}

// SDL's choice gives way to drawing on the CPU here (OpenGL is llvmpipe); "opengl" keeps
// the texture drawn by OpenGL.
INSTANTIATE_TEST_SUITE_P(OwnChoiceAndOpenGl, WindowRenderers, ::testing::Values("", "opengl"),
                         [](const auto& param) {
                           return std::string(*param.param ? param.param : "default");
                         });

TEST_F(WindowUnderXvfb, ViewerAndFormWithTypedTextAndKeypadDigits) {
  const std::vector<Stage> stages = {
      kTitle,
      kMenu,
      {"viewer", {{"key", kEnter}}, "key Enter", 1500},
      {"viewer-page-down", {{"key", kPageDown}}, "key PgDn"},
      {"menu-again", {{"key", kEscape}}, "key Esc", 1500},
      {"form",
       {{"key", kDown, kDown, kEnter}},
       "key Down Down Enter",
       6000},  // the prompt slides in
      {"typed",
       {{"keydown", kShift, "key", kLetterH, "keyup", kShift, "key", kLetterI}},
       "text Hi"},
      // Keypad 8 with Num Lock on types one '8' (SDL's text for it is not a second key);
      // with Num Lock off it is Up, which the line input ignores.
      {"keypad-digit", {{"key", kNumLock}, {"key", kKeypad8}}, "key KP8"},
      {"keypad-up", {{"key", kNumLock}, {"key", kKeypad8}}, "key Up"},
      {"backspace", {{"key", kBackspace}}, "key Backspace"},
  };
  const auto pictures = RenderStages(stages);
  auto run = Start();
  Walk(*run, stages, pictures);
}

// (Full screen with Alt+Enter needs a window manager, which this X server lacks.)
// Pasted text is typed: more keys than the keyboard buffer holds (15) go in as it has
// room, and a line end is Enter, which ends the first answer; the rest starts the second.
TEST_F(WindowUnderXvfb, PastesTheClipboardWithCtrlVAndShiftInsert) {
  const std::string firstAnswer = "Ravens of the Northern Marches";  // 30 characters
  const std::vector<Stage> stages = {
      kTitle,
      kMenu,
      {"form", {{"key", kDown, kDown, kEnter}}, "key Down Down Enter", 6000},
      {"pasted",
       {{"keydown", kControl, "key", kLetterV, "keyup", kControl}},
       "text " + firstAnswer + "\nkey Enter\ntext Munin",
       6000},
      {"pasted-again",
       {{"keydown", kShift, "key", kInsert, "keyup", kShift}},
       "text " + firstAnswer + "\nkey Enter\ntext Munin",
       6000},
  };
  const auto pictures = RenderStages(stages);
  testing::ClipboardOwner clipboard(xvfb_->display(), firstAnswer + "\r\nMunin");
  auto run = Start();
  Walk(*run, stages, pictures);
}

TEST_F(WindowUnderXvfb, LetterBoxedWhenResized) {
  const std::vector<Stage> stages = {kTitle, kMenu};
  const auto pictures = RenderStages(stages);
  auto run = Start();
  Walk(*run, stages, pictures);
  run->Xdotool({"windowsize", "--sync", run->windowId(), "1024", "600"});
  EXPECT_TRUE(Shows(*run, pictures[1], "letter-boxed"));
  EXPECT_EQ(run->Screenshot().height, 600);
}

TEST_F(WindowUnderXvfb, IntegerScaleKeepsWholePixels) {
  const std::vector<Stage> stages = {kTitle, kMenu};
  const auto pictures = RenderStages(stages);
  auto run = Start({"--integer-scale"});
  Walk(*run, stages, pictures, true);
}

TEST_F(WindowUnderXvfb, ClosingTheWindowEndsTheRunAsCtrlBreakDoes) {
  const auto pictures = RenderStages({kTitle});
  auto run = Start();
  Walk(*run, {kTitle}, pictures);
  testing::RequestClose(xvfb_->display(), run->windowId());
  EXPECT_EQ(run->WaitForExit(10s), 255);
  EXPECT_EQ(run->Errors(), "");
}

TEST_F(WindowUnderXvfb, CtrlPauseIsCtrlBreak) {
  const std::vector<Stage> stages = {kTitle, kMenu};
  const auto pictures = RenderStages(stages);
  auto run = Start();
  Walk(*run, stages, pictures);
  // The menu reads scan codes without looking at Break; the console's next write does.
  run->Xdotool({"keydown", kControl, "key", kPause, "keyup", kControl});
  run->Xdotool({"key", kDown});
  EXPECT_EQ(run->WaitForExit(10s), 255);
  EXPECT_EQ(run->Errors(), "");
}

TEST_F(WindowUnderXvfb, RunTimeErrorReportGoesToStandardError) {
  std::filesystem::remove(windowFolder_ / "corvo.pal");
  WindowRun run(windowFolder_.path(), {});
  EXPECT_EQ(run.WaitForExit(20s), 2);
  const std::string errors = run.Errors();
  EXPECT_EQ(errors.rfind("Runtime error 2 at ", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// --- partial updates, checked in this process -----------------------------------------

// The whole window as the X server holds it, found by its title among the root's children.
class WindowGrabber {
 public:
  explicit WindowGrabber(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot reach " + display);
  }
  ~WindowGrabber() { XCloseDisplay(display_); }
  WindowGrabber(const WindowGrabber&) = delete;
  WindowGrabber& operator=(const WindowGrabber&) = delete;

  Image Grab() {
    if (window_ == 0) window_ = Find();
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("cannot grab the window");
    Image out{attributes.width, attributes.height,
              std::vector<std::uint32_t>(static_cast<std::size_t>(attributes.width * attributes.height))};
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        out.pixels[static_cast<std::size_t>(y * out.width + x)] =
            static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return out;
  }

 private:
  Window Find() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (std::string_view(name) == "CorvoNet Application Generator") found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    if (found == 0) throw std::runtime_error("no window to grab");
    return found;
  }

  Display* display_;
  Window window_ = 0;
};

// What a presented frame showed: the title in mode 13h (fading), a text screen that was
// written (menu, slide-in, typing, marquee), or only the cursor's turn.
enum class Shown { Picture, Text, Cursor };
constexpr std::array<const char*, 3> kShownNames = {"title", "text", "cursor"};

struct Comparisons {
  std::array<int, 3> compared{};  // by Shown
  std::array<int, 3> wrong{};
  int exitCode = -1;
};

// Before its keys, a step waits until the window has been still for a while since the
// step began (the program waits for a key), or until this many more cursor turns or written text frames were
// compared. Keys are xdotool's ("close": close the window).
struct KeyStep {
  enum class Until { Still, CursorTurns, TextFrames } until;
  int count;
  std::vector<std::string> keys;
};

// Runs the program in a window of this process while a thread types `steps`. After every
// `stride`-th presented frame (every cursor turn), the whole window must equal the
// renderer's whole picture of that frame, though it was drawn from changed areas only.
// The first mismatch of each kind is written out as PNG files.
Comparisons CompareWhileRunning(const std::string& display, const std::vector<KeyStep>& steps, int stride) {
  using Clock = std::chrono::steady_clock;
  Comparisons result;
  WindowGrabber grabber(display);
  std::atomic<int> presented = 0;
  std::atomic<int> cursorTurns = 0;
  std::atomic<int> textFrames = 0;
  std::atomic<Clock::rep> lastPresent = 0;
  auto previous = std::make_unique<Adapter>();
  WindowHooks hooks;
  hooks.framePresented = [&](Pc& pc) {
    const bool same = std::memcmp(static_cast<const void*>(previous.get()), &pc.adapter, sizeof(Adapter)) == 0;
    std::memcpy(static_cast<void*>(previous.get()), &pc.adapter, sizeof(Adapter));
    const Shown shown = pc.adapter.IsGraphicsMode() ? Shown::Picture : same ? Shown::Cursor : Shown::Text;
    if (++presented % stride == 0 || shown == Shown::Cursor) {
      Frame frame;
      RenderFrame(pc.adapter, pc.clock.Frame(), frame);
      const Image picture{frame.width, frame.height, frame.pixels};
      const Image shot = grabber.Grab();
      const auto kind = static_cast<std::size_t>(shown);
      ++result.compared[kind];
      if (Mismatches(shot, picture, false) != 0 && ++result.wrong[kind] == 1) {
        const std::string stem = std::string(APPGEN_TEST_OUTPUT_DIR) + "/partial-" + kShownNames[kind];
        testing::WritePngFile(shot, stem + "-window.png");
        testing::WritePngFile(ScaledForWindow(picture, shot.width, shot.height, false), stem + "-expected.png");
      }
      if (shown == Shown::Cursor) ++cursorTurns;
      if (shown == Shown::Text) ++textFrames;
    }
    lastPresent = Clock::now().time_since_epoch().count();
  };
  std::thread typist([&] {
    for (const KeyStep& step : steps) {
      const auto deadline = Clock::now() + 180s;  // a sanitizer build under load is slow
      const int cursorStart = cursorTurns;
      const int textStart = textFrames;
      const auto stepStart = Clock::now();
      const auto done = [&] {
        switch (step.until) {
          case KeyStep::Until::Still:
            return presented > 0 &&
                   Clock::now() - std::max(stepStart, Clock::time_point(Clock::duration(lastPresent.load()))) >
                       std::chrono::milliseconds(step.count);
          case KeyStep::Until::CursorTurns:
            return cursorTurns - cursorStart >= step.count;
          case KeyStep::Until::TextFrames:
            return textFrames - textStart >= step.count;
        }
        return true;
      };
      while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
      std::vector<std::string> argv = {APPGEN_XDOTOOL, "search", "--onlyvisible", "--name",
                                       "^CorvoNet Application Generator$"};
      if (step.keys == std::vector<std::string>{"close"}) {
        const std::string found = testing::RunCommand(argv).output;
        testing::RequestClose(display, found.substr(0, found.find('\n')));
        continue;
      }
      // Keys typed after a search would go to the window as sent events; typed on their
      // own they come from the keyboard, to the focus.
      argv.insert(argv.end(), {"windowfocus", "--sync"});
      testing::RunCommand(argv);
      std::vector<std::string> keys = {APPGEN_XDOTOOL};
      keys.insert(keys.end(), step.keys.begin(), step.keys.end());
      testing::RunCommand(keys);
    }
  });
  Options options;
  options.frontEnd = FrontEnd::Window;
  result.exitCode = RunProgramInWindow(options, RunAppgen, hooks);
  typist.join();
  return result;
}

class PartialUpdates : public WindowUnderXvfb {
 protected:
  void SetUp() override {
    WindowUnderXvfb::SetUp();
    if (IsSkipped()) return;
    SetEnvironment("SDL_RENDER_DRIVER", "software");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(windowFolder_.path());
  }
  void TearDown() override {
    if (!previous_.empty()) std::filesystem::current_path(previous_);
    ::unsetenv("SDL_RENDER_DRIVER");
  }

  static void ExpectAllAlike(const Comparisons& run, int pictures, int texts, int cursors) {
    const std::array<int, 3> least = {pictures, texts, cursors};
    for (std::size_t kind = 0; kind < 3; ++kind) {
      const char* name = kShownNames[kind];
      EXPECT_GE(run.compared[kind], least[kind]) << "too few " << name << " frames compared";
      EXPECT_EQ(run.wrong[kind], 0) << name << " frames differ from the renderer's picture; see partial-" << name
                                    << "-*.png in " << APPGEN_TEST_OUTPUT_DIR;
    }
  }

 private:
  std::filesystem::path previous_;
};

using Until = KeyStep::Until;

// The title fades in and out (the whole picture each frame), the menu is written, the
// form's prompt slides in cell by cell, the cursor blinks (one cell), text is typed.
TEST_F(PartialUpdates, FadesSlideInBlinkingCursorAndTypingShowTheWholePicture) {
  const Comparisons run = CompareWhileRunning(
      xvfb_->display(),
      {{Until::Still, 500, {"key", kEnter}},
       {Until::Still, 1500, {"key", kDown, kDown, kEnter}},  // the menu is up
       {Until::CursorTurns, 6, {"keydown", kShift, "key", kLetterH, "keyup", kShift, "key", kLetterI}},
       {Until::CursorTurns, 4, {"close"}}},
      3);
  EXPECT_EQ(run.exitCode, 255);
  ExpectAllAlike(run, 5, 10, 10);
}

// The exit marquee moves two rows a step a frame.
TEST_F(PartialUpdates, MarqueeShowsTheWholePicture) {
  const Comparisons run = CompareWhileRunning(xvfb_->display(),
                                              {{Until::Still, 500, {"key", kEnter}},
                                               // The menu's first key is only read.
                                               {Until::Still, 1500, {"key", kDown}},
                                               {Until::Still, 500, {"key", kEscape}},
                                               {Until::TextFrames, 60, {"key", kSpace}}},
                                              2);
  EXPECT_EQ(run.exitCode, 0);
  ExpectAllAlike(run, 5, 60, 0);
}

// Counts the lines of standard error that appgen wrote itself.
std::size_t OwnLines(const std::string& errors) {
  std::istringstream lines(errors);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.rfind("appgen: ", 0) == 0;
  return count;
}

// No X server needed: without a display, --window says so in one line and fails. SDL's
// stand-in drivers count as no display (the offscreen one may add a line of its own).
TEST(WindowWithoutDisplay, EndsWithOneLineAndExitCodeTwo) {
  for (const char* driver : {"", "dummy", "offscreen"}) {
    testing::TempFolder folder;
    testing::CopyDataFiles(folder.path());
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    SetEnvironment("SDL_VIDEODRIVER", driver);
    WindowRun run(folder.path(), {});
    EXPECT_EQ(run.WaitForExit(20s), 2) << driver;
    const std::string errors = run.Errors();
    EXPECT_EQ(OwnLines(errors), 1u) << driver << ": " << errors;
    if (*driver == '\0') {
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
  }
  ::unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace appgen
