#include "hosts/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "hosts/realtime/pacer.h"
#include "hosts/realtime/shown_picture.h"
#include "hosts/realtime/typist.h"
#include "hosts/window/display_errors.h"
#include "hosts/window/drawing.h"
#include "hosts/window/drawing_choice.h"
#include "hosts/window/frame_lateness.h"
#include "hosts/window/keys.h"
#include "hosts/window/picture.h"
#include "hosts/window/sdl_handles.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "pc/renderer.h"

namespace appgen {

namespace {

constexpr const char* kWindowTitle = "CorvoNet Application Generator";
constexpr Size kMinimumWindow{320, 240};
constexpr Size kFallbackWindow{960, 720};

// Emulated time runs ahead of the wall clock by less than this without a sleep: a nap
// that short costs more than it keeps, and the next deadline absorbs it.
constexpr auto kShortestSleep = std::chrono::microseconds(200);

// Closing the window ends the run as Ctrl+Break does.
constexpr int kClosedExitCode = 255;

// SDL's video subsystem for as long as the window lives.
class VideoSession {
 public:
  VideoSession() {
    WatchDisplayErrors();  // before SDL takes the handler it will put back
    started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~VideoSession() {
    if (!started_) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  }
  VideoSession(const VideoSession&) = delete;
  VideoSession& operator=(const VideoSession&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

class WindowHost final : public Host {
 public:
  WindowHost(const Options& options, const WindowHooks& hooks);
  ~WindowHost() override { IgnoreDisplayErrorsFromNowOn(); }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void Sync(Pc& pc) override;
  void KeyboardEmpty(Pc& pc, bool blocking) override;
  void ApplicationSaved(const SavedApplication& application) override {
    if (hooks_.applicationSaved) hooks_.applicationSaved(application);
  }

  const DrawingChoice& drawingChoice() const { return choice_; }
  const FrameLateness& lateness() const { return lateness_; }

 private:
  void OpenWindow();
  // SDL's own choice of renderer, kept where it draws well.
  SdlPointer<SDL_Renderer> ProbeOpenGl();
  void TakeInput(Pc& pc);
  void Handle(Pc& pc, const SDL_Event& event);
  void HandleKeyDown(Pc& pc, const SDL_Keysym& keysym, bool repeat);
  void Type(Pc& pc, KeyPress key);
  void Paste(Pc& pc);
  void FeedPending(Pc& pc);
  void ToggleFullScreen();
  void WaitForInput(Pc& pc, std::optional<Nanoseconds> until);
  void ShowFrame(Pc& pc);
  void Draw(const Damage& damage);
  void Redraw();

  bool integerScale_;
  WindowHooks hooks_;
  SdlPointer<SDL_Window> window_;
  DrawingChoice choice_;
  std::optional<WindowCanvas> canvas_;  // from the window's opening on
  Pacer pacer_;
  FrameLateness lateness_;
  ShownPicture shown_;  // the picture on the screen
  std::int64_t servicedFrame_ = -1;
  bool swallowText_ = false;
  Typist typist_;
};

WindowHost::WindowHost(const Options& options, const WindowHooks& hooks)
    : integerScale_(options.integerScale), hooks_(hooks) {
  OpenWindow();
  // Emulated time starts now, with the window on the screen.
  pacer_ = Pacer();
}

void WindowHost::OpenWindow() {
  SDL_Rect usable{0, 0, kFallbackWindow.width, kFallbackWindow.height};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    usable = SDL_Rect{0, 0, kFallbackWindow.width, kFallbackWindow.height};
  }
  Size size = LargestFourByThree({usable.w, usable.h});
  size.width = std::max(size.width, kMinimumWindow.width);
  size.height = std::max(size.height, kMinimumWindow.height);
  // Where SDL may choose OpenGL, the window is made for it at once: a renderer made on a
  // window without it has SDL destroy and make the window again.
  const char* userDriver = std::getenv("SDL_RENDER_DRIVER");
  const std::string_view user = userDriver != nullptr ? userDriver : "";
  const bool graphicsDevice = GraphicsDevicePresent();
  choice_ = appgen::ChooseDrawing(user, graphicsDevice, "", "");
  const bool probe = user.empty() && graphicsDevice;
  const bool maybeOpenGl = probe || user == "opengl";
  window_.reset(SDL_CreateWindow(kWindowTitle, usable.x + (usable.w - size.width) / 2,
                                 usable.y + (usable.h - size.height) / 2, size.width, size.height,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                     (maybeOpenGl ? SDL_WINDOW_OPENGL : 0)));
  if (!window_) throw FrontEndError("cannot open a window");
  SDL_SetWindowMinimumSize(window_.get(), kMinimumWindow.width, kMinimumWindow.height);

  // Where the window manager has put a frame around it, keep the whole window in the
  // usable area.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_.get(), &top, &left, &bottom, &right) == 0 &&
      top + bottom > 0) {
    const Size inside = LargestFourByThree({usable.w - left - right, usable.h - top - bottom});
    if (inside.height < size.height && inside.width >= kMinimumWindow.width) {
      SDL_SetWindowSize(window_.get(), inside.width, inside.height);
      SDL_SetWindowPosition(window_.get(), usable.x + (usable.w - inside.width) / 2,
                            usable.y + top + (usable.h - top - bottom - inside.height) / 2);
    }
  }

  SdlPointer<SDL_Renderer> renderer;
  if (probe) renderer = ProbeOpenGl();
  if (choice_.drawing == WindowDrawing::Renderer && !renderer) {
    renderer.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer) throw FrontEndError("cannot draw in the window");
  }
  canvas_.emplace(window_.get(), std::move(renderer), integerScale_);

  // The program has no use for the mouse; its events would only wake the waits.
  for (const Uint32 type :
       {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL}) {
    SDL_EventState(type, SDL_IGNORE);
  }
  SDL_StartTextInput();

  // Black until the program's first frame, drawn the way every frame is drawn, so that the
  // renderer has set itself up (compiled its shaders) before emulated time starts.
  Draw(Damage{true, {}});
}

// Where SDL_RENDER_DRIVER is unset and the machine has a graphics device, SDL's own
// choice of renderer is tried first; when it is OpenGL running on the CPU, it gives way
// to drawing on the window's surface.
SdlPointer<SDL_Renderer> WindowHost::ProbeOpenGl() {
  SdlPointer<SDL_Renderer> renderer(SDL_CreateRenderer(window_.get(), -1, 0));
  if (!renderer) throw FrontEndError("cannot draw in the window");
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer.get(), &info);
  const std::string_view name = info.name != nullptr ? info.name : "";
  std::string glRenderer;
  if (name.rfind("opengl", 0) == 0) {
    // The renderer's context is current: ask OpenGL what draws (GL_RENDERER).
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString != nullptr ? getString(kGlRenderer) : nullptr;
    if (text != nullptr) glRenderer = reinterpret_cast<const char*>(text);
  }
  choice_ = appgen::ChooseDrawing("", true, name, glRenderer);
  if (choice_.drawing == WindowDrawing::Surface) renderer.reset();
  return renderer;
}

void WindowHost::Sync(Pc& pc) {
  const Nanoseconds now = pc.clock.Now();
  pacer_.Resynchronise(now);
  if (pacer_.Deadline(now) - Pacer::WallClock::now() > kShortestSleep) pacer_.SleepUntil(now);
  FeedPending(pc);
  if (pc.clock.Frame() == servicedFrame_) return;
  servicedFrame_ = pc.clock.Frame();
  TakeInput(pc);
  FeedPending(pc);
  ShowFrame(pc);
}

void WindowHost::KeyboardEmpty(Pc& pc, bool blocking) {
  TakeInput(pc);
  FeedPending(pc);
  if (!blocking || !pc.keyboard.Empty()) return;

  // The program waits for a key. Until one comes, the picture changes only at the next
  // frame if the screen was written since the last one, or when the cursor or a
  // character blinks; sleep until then, or until input arrives.
  std::optional<Nanoseconds> until;
  if (!shown_.Shows(pc.adapter)) {
    until = pc.clock.NextFrameStart();
  } else if (const auto frame = NextPictureChange(pc.adapter, pc.clock.Frame())) {
    until = *frame * kFramePeriod;
  }
  WaitForInput(pc, until);
  // The emulated clock catches up with the wall clock; passing a frame boundary shows it.
  pc.Elapse(pacer_.EmulatedNow() - pc.clock.Now());
}

void WindowHost::WaitForInput(Pc& pc, std::optional<Nanoseconds> until) {
  while (pc.keyboard.Empty()) {
    int timeoutMs = -1;
    if (until) {
      const auto remaining = pacer_.Deadline(*until) - Pacer::WallClock::now();
      if (remaining.count() <= 0) return;
      timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(remaining).count());
    }
    SDL_Event event;
    const int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
    if (got == 0) continue;
    Handle(pc, event);
    TakeInput(pc);
    FeedPending(pc);
  }
}

void WindowHost::TakeInput(Pc& pc) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) Handle(pc, event);
}

void WindowHost::Handle(Pc& pc, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      throw ProgramExit{kClosedExitCode, ""};
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          throw ProgramExit{kClosedExitCode, ""};
        case SDL_WINDOWEVENT_EXPOSED:
          canvas_->Expose();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          Redraw();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The texture's content (or the texture itself) is gone.
      canvas_->LoseTexture();
      Redraw();
      break;
    case SDL_KEYDOWN:
      HandleKeyDown(pc, event.key.keysym, event.key.repeat != 0);
      break;
    case SDL_TEXTINPUT: {
      const bool swallow = swallowText_;
      swallowText_ = false;
      const std::vector<KeyPress> typed = KeysForText(event.text.text);
      if (swallow && typed.size() == 1) break;
      for (const KeyPress key : typed) Type(pc, key);
      break;
    }
    default:
      break;
  }
}

void WindowHost::HandleKeyDown(Pc& pc, const SDL_Keysym& keysym, bool repeat) {
  const KeyDown down = TranslateKeyDown(keysym);
  swallowText_ = down.swallowsText;
  // Keys repeat as the keyboard repeats them; the window's own actions do not.
  if (repeat && down.action != KeyDown::Action::Key) return;
  switch (down.action) {
    case KeyDown::Action::None:
      break;
    case KeyDown::Action::Key:
      Type(pc, down.key);
      break;
    case KeyDown::Action::CtrlBreak:
      pc.keyboard.PressCtrlBreak();
      break;
    case KeyDown::Action::Paste:
      Paste(pc);
      break;
    case KeyDown::Action::ToggleFullScreen:
      ToggleFullScreen();
      break;
  }
}

void WindowHost::Type(Pc& pc, KeyPress key) {
  typist_.Type(pc.keyboard, key);
}

void WindowHost::Paste(Pc& pc) {
  char* text = SDL_GetClipboardText();
  if (text == nullptr) return;
  typist_.Paste(pc.keyboard, KeysForText(text));
  SDL_free(text);
}

void WindowHost::FeedPending(Pc& pc) {
  typist_.Feed(pc.keyboard);
}

// Full screen on the desktop's own mode (no mode change), and back.
void WindowHost::ToggleFullScreen() {
  const bool fullScreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_.get(), fullScreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  Redraw();
}

// At most one new picture per emulated frame, drawn and sent only where it differs from
// the last.
void WindowHost::ShowFrame(Pc& pc) {
  const std::int64_t frame = pc.clock.Frame();
  const std::optional<Damage> damage = shown_.Update(pc.adapter, frame);
  if (!damage) return;
  Draw(*damage);
  lateness_.Add(Pacer::WallClock::now() - pacer_.Deadline(frame * kFramePeriod));
  if (hooks_.framePresented) hooks_.framePresented(pc);
}

void WindowHost::Draw(const Damage& damage) {
  canvas_->Draw(shown_.picture(), damage);
}

// The whole picture again, as after a change of the window's size.
void WindowHost::Redraw() {
  Draw(Damage{true, {}});
}

}  // namespace

namespace {

// Whether an environment variable is set to something.
bool EnvironmentNames(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool IsWindowingDriver(const char* driverName) {
  return driverName != nullptr && std::strcmp(driverName, "offscreen") != 0 &&
         std::strcmp(driverName, "dummy") != 0;
}

void SetWindowHints() {
#ifdef __linux__
  // Windows come from X or Wayland, whichever the environment names. Left to itself, SDL
  // falls back to drivers that show nothing to anybody, and a driver tried without its
  // display can write to standard error.
  std::string drivers;
  if (EnvironmentNames("DISPLAY")) drivers = "x11";
  if (EnvironmentNames("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.empty() ? "x11,wayland" : drivers.c_str());
#endif
  // A form on the screen need not keep the screen saver away (and asking costs a D-Bus
  // round trip at start).
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // The pace comes from the emulated clock; a present must never wait for the monitor.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // With the software renderer, a plain frame buffer (not one drawn through OpenGL).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A windowed program should leave the desktop's compositor alone.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
}

bool DisplayInEnvironment() {
#ifdef __linux__
  return EnvironmentNames("DISPLAY") || EnvironmentNames("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

namespace {

// Why no window can be shown here, or nothing when one can; `video` is started.
std::string NoDisplayReason(const VideoSession& video) {
  if (!video.started()) return std::string("no display to open a window on (") + SDL_GetError() + ")";
  if (!IsWindowingDriver(SDL_GetCurrentVideoDriver())) {
    return std::string("no display to open a window on (SDL video driver '") + SDL_GetCurrentVideoDriver() +
           "')";
  }
  return {};
}

}  // namespace

int RunProgramInWindow(const Options& options, const Program& program,
                       const WindowHooks& hooks, const std::function<int()>& withoutDisplay) {
  const auto noDisplay = [&](const std::string& reason) {
    if (withoutDisplay) return withoutDisplay();
    std::cerr << "appgen: " << reason << '\n';
    return 2;
  };
  if (!DisplayInEnvironment()) {
    return noDisplay("no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  SetWindowHints();
  std::optional<VideoSession> video(std::in_place);
  if (const std::string reason = NoDisplayReason(*video); !reason.empty()) {
    video.reset();  // SDL is shut down before anything else runs
    return noDisplay(reason);
  }
  std::optional<WindowHost> host;
  int code = 0;
  try {
    host.emplace(options, hooks);
    if (options.verbose) std::cerr << "appgen: window drawn by " << host->drawingChoice().why << '\n';
    Pc pc(*host);
    code = program(pc);
  } catch (const ProgramExit& end) {
    if (!end.message.empty()) std::cerr << end.message << '\n';
    code = end.code;
  }
  if (host && options.verbose) std::cerr << "appgen: " << host->lateness().Summary() << '\n';
  return code;
}

}  // namespace appgen
