// The web front-end's host: paces the emulated clock to the page's clock, draws each new
// picture into an RGBA buffer that the page puts on its canvas at the next animation
// frame, takes the page's keys, and tells the page what a screen reader should read and
// which applications were saved. Waits are the page's own (Asyncify turns them into
// returns to the browser's event loop): nothing here spins.

#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hosts/realtime/pacer.h"
#include "hosts/realtime/shown_picture.h"
#include "hosts/realtime/typist.h"
#include "hosts/web/page_keys.h"
#include "hosts/web/page_layout.h"
#include "hosts/web/page_touch.h"
#include "hosts/web/screen_reading.h"
#include "hosts/web/text_view.h"
#include "hosts/web/web.h"
#include "hosts/window/scaler.h"
#include "pc/cp437.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "pc/renderer.h"

// The page's side (src/hosts/web/page/glue.js): Module.appgen.
EM_JS(void, PageMarkChanged, (int x, int y, int width, int height), {
  Module.appgen.markChanged(x, y, width, height);
});
EM_JS(void, PageShowPicture, (const std::uint8_t* pixels, int width, int height, double frame, int lit), {
  Module.appgen.showPicture(pixels, width, height, frame, lit);
});
EM_JS(int, PagePictureShown, (), {
  return Module.appgen.pictureShown() ? 1 : 0;
});
EM_JS(int, PageNextInput, (char* out, int size), {
  return Module.appgen.nextInput(out, size);
});
EM_ASYNC_JS(void, PageWait, (double milliseconds), {
  await Module.appgen.wait(milliseconds);
});
EM_JS(void, PageRead, (const char* lines), {
  Module.appgen.read(UTF8ToString(lines));
});
EM_JS(void, PageTextView, (const char* description), {
  if (Module.textView) Module.textView.show(JSON.parse(UTF8ToString(description)));
});
EM_JS(void, PageApplicationSaved, (const char* name), {
  Module.appgen.applicationSaved(UTF8ToString(name));
});
EM_JS(void, PageAnswerTaken, (int question, const char* answer), {
  Module.appgen.answerTaken(question, UTF8ToString(answer));
});
EM_JS(void, PageWaiting, (int wait), {
  Module.appgen.waiting(wait);
});
EM_JS(void, PageEnded, (int code, const char* message), {
  Module.appgen.ended(code, UTF8ToString(message));
});

namespace appgen {

namespace {

// A wait shorter than this is not worth a return to the browser: the next deadline
// absorbs it (the browser's timers are no finer than about a millisecond, nested ones 4).
constexpr Nanoseconds kShortestWait = 2 * kMillisecond;

// The longest the program runs before the browser has its turn again, also where the
// program is behind its clock (a slow phone, the title's fade): the page stays responsive,
// with no long task on the browser's main thread, even with a frame's drawing (the fade
// redraws the whole picture) after the last look at the clock.
constexpr auto kLongestRun = std::chrono::milliseconds(6);

// While the program keeps testing for a key, the screen is read at most this often.
constexpr Nanoseconds kPollingReadInterval = kSecond;

// The canvas takes bytes R, G, B, A: on a little-endian machine, a 32-bit pixel with red
// in its lowest byte and alpha opaque.
constexpr PixelLayout kCanvasLayout{0, 8, 16, 0xFF000000u};

// Keys: a key event; Text: typed or pasted text; Keys: the text view's keys ("code code
// ..."), given in order as a PC keyboard would, none dropped; Tap: a tap or click on the
// picture.
enum class PageInput : int { None = 0, Key = 1, Text = 2, Keys = 3, Tap = 4 };

// A tap's point comes as two fractions of the picture's width and height, in these units.
constexpr double kTapUnit = 65536.0;

double Milliseconds(Pacer::WallClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class WebHost final : public Host {
 public:

  void Sync(Pc& pc) override;
  void KeyboardEmpty(Pc& pc, bool blocking) override;
  void ApplicationSaved(const SavedApplication& application) override {
    PageApplicationSaved(application.name.c_str());
  }
  void AnswerTaken(int question, const std::string& answer) override {
    std::string text;
    for (const char c : answer) AppendUtf8(text, kCp437Glyphs[static_cast<std::uint8_t>(c)]);
    PageAnswerTaken(question, text.c_str());
  }

 private:
  void TakeInput(Pc& pc);
  void FeedPending(Pc& pc);
  void ShowFrame(Pc& pc);
  void Read(const Adapter& adapter, bool polling);
  void Describe(const Adapter& adapter, bool polling);
  void WaitUntil(std::optional<Nanoseconds> emulated);
  void TellWait(const Adapter& adapter, bool keyTest);

  Pacer pacer_;
  Pacer::WallClock::time_point runningSince_ = Pacer::WallClock::now();  // the last return from the browser
  ShownPicture shown_;
  std::vector<std::uint32_t> canvas_;  // the shown picture in the canvas's RGBA
  std::int64_t servicedFrame_ = -1;
  bool lit_ = false;  // a picture other than black has been shown
  Typist typist_;
  ScreenReading reading_;
  TextView textView_;
  Nanoseconds lastPollingRead_ = -kSecond;
  bool readSinceKey_ = false;
  bool runningRead_ = false;
  std::optional<KeyPress> heldEnter_;  // a tapped menu item's Enter, once its turn is shown  // the exit screen's running text has been read out
  ProgramWait wait_ = ProgramWait::Other;  // what the page was last told the program waits for
  bool waitTold_ = false;
};

void WebHost::Sync(Pc& pc) {
  const Nanoseconds now = pc.clock.Now();
  pacer_.Resynchronise(now);
  const Pacer::WallClock::time_point wall = Pacer::WallClock::now();
  if (pacer_.Deadline(now) - wall > std::chrono::nanoseconds(kShortestWait) || wall - runningSince_ > kLongestRun) {
    WaitUntil(now);
  }
  FeedPending(pc);
  if (pc.clock.Frame() == servicedFrame_) return;
  servicedFrame_ = pc.clock.Frame();
  TakeInput(pc);
  FeedPending(pc);
  ShowFrame(pc);
}

void WebHost::KeyboardEmpty(Pc& pc, bool blocking) {
  if (blocking && pc.keyboard.Empty()) {
    // The text view learns a document before anything else happens there.
    if (const auto key = textView_.Explore(pc.adapter)) {
      pc.keyboard.Press(*key);
      return;
    }
  }
  TakeInput(pc);
  FeedPending(pc);
  if (!pc.keyboard.Empty()) return;
  TellWait(pc.adapter, !blocking);
  if (!blocking) {
    // The program keeps testing for a key (an animation): read what came up, now and then,
    // and the exit screen's running text once, whole.
    Describe(pc.adapter, true);
    if (textView_.RunningText().empty()) {
      runningRead_ = false;
    } else if (!runningRead_) {
      PageRead((textView_.RunningText() + '\n').c_str());
      runningRead_ = true;
    }
    if (!readSinceKey_ || pc.clock.Now() - lastPollingRead_ >= kPollingReadInterval) {
      Read(pc.adapter, true);
      lastPollingRead_ = pc.clock.Now();
    }
    return;
  }
  // The program waits for a key: the screen is as it will stay. (In the text view the
  // picture is not kept: the page wakes the program when it is seen again.)
  if (PagePictureShown() && !shown_.Shows(pc.adapter)) {
    // Show what was written since the last frame before the wait.
    pc.Elapse(pc.clock.NextFrameStart() - pc.clock.Now());
    return;
  }
  Read(pc.adapter, false);
  Describe(pc.adapter, false);
  if (heldEnter_) {
    typist_.Type(pc.keyboard, *heldEnter_);
    heldEnter_.reset();
    return;
  }
  std::optional<Nanoseconds> until;
  if (const auto frame = NextPictureChange(pc.adapter, pc.clock.Frame())) until = *frame * kFramePeriod;
  WaitUntil(until);
  TakeInput(pc);
  FeedPending(pc);
  // The emulated clock catches up with the wall clock; passing a frame boundary shows it.
  pc.Elapse(std::max<Nanoseconds>(0, pacer_.EmulatedNow() - pc.clock.Now()));
}

void WebHost::Read(const Adapter& adapter, bool polling) {
  const std::vector<std::string> lines = reading_.Update(adapter, polling);
  readSinceKey_ = true;
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  PageRead(text.c_str());
}

void WebHost::TellWait(const Adapter& adapter, bool keyTest) {
  const ProgramWait wait = ProgramWaitOf(adapter, keyTest);
  if (waitTold_ && wait == wait_) return;
  wait_ = wait;
  waitTold_ = true;
  PageWaiting(static_cast<int>(wait));
}

void WebHost::Describe(const Adapter& adapter, bool polling) {
  const std::string description = textView_.Describe(adapter, polling);
  if (!description.empty()) PageTextView(description.c_str());
}

// Returns to the browser until emulated time `emulated` is due, or until input comes;
// forever (until input) without a time.
void WebHost::WaitUntil(std::optional<Nanoseconds> emulated) {
  double milliseconds = -1;
  if (emulated) milliseconds = std::max(0.0, Milliseconds(pacer_.Deadline(*emulated) - Pacer::WallClock::now()));
  PageWait(milliseconds);
  runningSince_ = Pacer::WallClock::now();
}

void WebHost::TakeInput(Pc& pc) {
  std::array<char, 256> buffer{};
  for (;;) {
    const int got = PageNextInput(buffer.data(), static_cast<int>(buffer.size()));
    const auto kind = static_cast<PageInput>(got & 0xFF);
    if (kind == PageInput::None) return;
    const std::string_view text(buffer.data());
    if (kind == PageInput::Text) {
      typist_.Paste(pc.keyboard, KeysForText(text));
      readSinceKey_ = false;
      continue;
    }
    if (kind == PageInput::Tap) {
      // "x y": where on the picture, in kTapUnit. (Read without the C library's scanf,
      // which would bring its floating-point reading into the page.)
      int x = -1, y = -1;
      const char* end = buffer.data() + text.size();
      const auto first = std::from_chars(buffer.data(), end, x);
      if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') continue;
      if (const auto second = std::from_chars(first.ptr + 1, end, y); second.ec != std::errc() || second.ptr != end) continue;
      // (The title picture may be tapped before the program first looks for a key.)
      const ProgramWait wait = pc.adapter.IsGraphicsMode() ? ProgramWait::Picture : wait_;
      std::vector<KeyPress> keys = KeysForTap(pc.adapter, wait, x / kTapUnit, y / kTapUnit);
      // A menu item's Enter waits until the menu shows the item turned to the middle, so
      // that the reading and the text view know which item opened.
      if (keys.size() > 1) {
        heldEnter_ = keys.back();
        keys.pop_back();
      }
      for (const KeyPress k : keys) typist_.Type(pc.keyboard, k);
      readSinceKey_ = false;
      continue;
    }
    if (kind == PageInput::Keys) {
      std::vector<KeyPress> keys;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view code = text.substr(at, end - at);
        const PageKeyDown down = TranslatePageKey(code, code, PageModifiers{});
        if (down.action == PageKeyDown::Action::Keys) keys.insert(keys.end(), down.keys.begin(), down.keys.end());
        at = end + 1;
      }
      typist_.Paste(pc.keyboard, keys);
      readSinceKey_ = false;
      continue;
    }
    // A key: "code key" with the modifiers in the upper bits of the answer.
    const std::size_t blank = text.find(' ');
    const std::string_view code = text.substr(0, blank);
    const std::string_view key = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const PageModifiers modifiers{(got & 0x100) != 0, (got & 0x200) != 0, (got & 0x400) != 0, (got & 0x800) != 0};
    const PageKeyDown down = TranslatePageKey(code, key, modifiers);
    switch (down.action) {
      case PageKeyDown::Action::Keys:
        for (const KeyPress k : down.keys) typist_.Type(pc.keyboard, k);
        readSinceKey_ = false;
        break;
      case PageKeyDown::Action::CtrlBreak:
        pc.keyboard.PressCtrlBreak();
        break;
      case PageKeyDown::Action::Paste:  // the page sends the pasted text as text
      case PageKeyDown::Action::None:
        break;
    }
  }
}

void WebHost::FeedPending(Pc& pc) {
  if (typist_.Feed(pc.keyboard)) readSinceKey_ = false;
}

// At most one new picture per emulated frame, converted only where it differs from the
// last; the page copies that part to the canvas at its next animation frame. Nothing
// while the picture is not seen (the text view): the first frame it is seen again brings
// all that changed meanwhile.
void WebHost::ShowFrame(Pc& pc) {
  if (!PagePictureShown()) return;
  const std::int64_t frame = pc.clock.Frame();
  const std::optional<Damage> damage = shown_.Update(pc.adapter, frame);
  if (!damage) return;
  const Frame& shown = shown_.picture();
  const Size picture{shown.width, shown.height};
  canvas_.resize(shown.pixels.size());
  const PictureScaler scaler(picture, {0, 0, picture.width, picture.height}, kCanvasLayout);
  const int pitch = picture.width * static_cast<int>(sizeof(std::uint32_t));
  if (damage->all) {
    scaler.Draw(shown, {0, 0, picture.width, picture.height}, canvas_.data(), pitch);
    PageMarkChanged(0, 0, picture.width, picture.height);
  } else {
    // Only the changed areas go to the canvas (a marquee's two rows, not the screen
    // between them).
    for (const PictureArea& area : damage->areas) {
      const PictureRect drawn = scaler.Draw(shown, area, canvas_.data(), pitch);
      if (drawn.width > 0) PageMarkChanged(drawn.x, drawn.y, drawn.width, drawn.height);
    }
  }
  if (!lit_) {
    lit_ = std::any_of(shown.pixels.begin(), shown.pixels.end(), [](std::uint32_t p) { return p != 0; });
  }
  PageShowPicture(reinterpret_cast<const std::uint8_t*>(canvas_.data()), picture.width, picture.height,
                  static_cast<double>(frame), lit_ ? 1 : 0);
}

}  // namespace

int RunOnPage(const Program& program) {
  // The page's file system starts with a umask that lets nobody read a new file; files
  // are made as on a desktop.
  ::umask(022);
  // The module's start (its file system, the page's scripts) and the program's start
  // (its pictures made, the title drawn) are separate turns of the browser, neither long.
  PageWait(0);
  WebHost host;
  Pc pc(host);
  int code = 0;
  std::string message;
  try {
    code = program(pc);
  } catch (const ProgramExit& end) {
    code = end.code;
    message = end.message;
  }
  PageEnded(code, message.c_str());
  return code;
}

}  // namespace appgen

// The picture's size on the page, in device pixels, for an area of width x height:
// width in the upper 16 bits of the answer, height in the lower.
extern "C" EMSCRIPTEN_KEEPALIVE int appgen_picture_size(int width, int height) {
  const appgen::Size size = appgen::PictureSizeOnPage({width, height});
  return size.width << 16 | size.height;
}

// The code page 437 character for a Unicode code point, or -1: what the page's typing can
// give the program as it is.
extern "C" EMSCRIPTEN_KEEPALIVE int appgen_code_page_437(int code_point) {
  const auto c = appgen::UnicodeToCp437(static_cast<char32_t>(code_point));
  return c ? *c : -1;
}
