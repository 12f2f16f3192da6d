#pragma once
// A terminal for in-process runs of the terminal front-end: what the host writes goes
// into libvterm (and is kept), what a user types comes from a list of steps, and time is
// simulated, so a whole session runs in milliseconds without a tty.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/terminal_port.h"
#include "hosts/terminal/text/screen_painter.h"
#include "vterm_screen.h"

namespace appgen::testing {

// The title picture takes a key only once it has faded in (64 frames, under a second): a
// walk that only needs the title behind it types its key then. Every second the picture
// rests beyond that is 70 frames drawn again for nothing the walk checks.
inline constexpr Nanoseconds kTitleFadedIn = kSecond;

class FakeTerminal final : public TerminalPort {
 public:
  FakeTerminal(int columns, int rows, OutputEncoding encoding = OutputEncoding::Utf8)
      : screen(columns, rows), size_{columns, rows, 0, 0}, encoding_(encoding) {}

  // Steps, taken in order. Input arrives `delay` after the previous step was taken.
  void Type(std::string bytes, Nanoseconds delay = 0);
  // Runs `check` the next time the program waits for a key with the screen up to date.
  void WhenIdle(std::function<void()> check);
  void ResizeTo(int columns, int rows, Nanoseconds delay = 0);
  void Signal(int signal, Nanoseconds delay = 0);
  void Hangup(Nanoseconds delay = 0);
  // The mouse wheel turned a notch over the screen's middle: the terminal sends what
  // libvterm reports for it (nothing while the program has not asked for the mouse).
  void Wheel(bool up, Nanoseconds delay = 0);
  bool Done() const { return steps_.empty(); }
  // The window's size in pixels, as a terminal that draws images tells it.
  void SetPixelSize(int width, int height) {
    size_.pixelWidth = width;
    size_.pixelHeight = height;
  }

  // When the steps have run out and the program waits for a key, the connection counts
  // as lost (the run ends with 129).
  // Whether the terminal answers the cursor-position question (ESC[6n), at once or
  // once the link has carried what came before it.
  void Answer(bool answer) { answer_ = answer; }
  // Output crosses a link of this many bytes a second before the screen shows it (and
  // answers it); 0 for at once.
  void SetLinkRate(std::uint64_t bytesPerSecond) { linkRate_ = bytesPerSecond; }
  // Answers CTerm's font-state question (ESC[=1n) as SyncTERM does: the first slot from
  // `firstFree` on that no font sent so far was loaded into.
  void AnswerFontState(int firstFree) { fontSlotsFrom_ = firstFree; }
  // Whether everything written has crossed the link.
  bool LinkIdle() const { return link_.empty(); }

  // Reports a size other than the screen's (as a client that claims what it likes); the
  // output is then only kept, as libvterm does not take what is meant for another size.
  void ClaimSize(TerminalSize size) {
    size_ = size;
    feedScreen_ = false;
  }

  Nanoseconds Now() override { return now_; }
  PortEvents Wait(Nanoseconds deadline, bool programIdle) override;
  bool Write(std::string_view bytes) override;
  TerminalSize Size() override { return size_; }

  VtermScreen screen;
  std::string written;                  // everything the host sent, in order
  std::vector<Nanoseconds> writeTimes;  // when each write came
  std::vector<std::size_t> writeEnds;   // where each write ends in `written`
  int idleWaits = 0;                    // waits for a key with the screen up to date
  std::vector<std::string> faults;      // screen content a terminal took as a control

 private:
  struct Step {
    enum class Kind { Bytes, Check, Resize, Signal, Hangup, Wheel };
    Kind kind = Kind::Bytes;
    std::string bytes;
    Nanoseconds delay = 0;
    std::function<void()> check;
    int columns = 0;
    int rows = 0;
    int signal = 0;
    bool up = false;  // Wheel
  };

  std::deque<Step> steps_;
  Nanoseconds now_ = 0;
  Nanoseconds lastStep_ = 0;
  TerminalSize size_;
  OutputEncoding encoding_;
  bool feedScreen_ = true;
  bool answer_ = true;
  std::string answers_;  // to be read by the host
  struct Crossing {
    Nanoseconds arrives = 0;
    std::string bytes;
  };
  void Arrive(Nanoseconds upTo);
  void Show(std::string_view bytes);
  void AnswerCterm(std::string_view bytes);
  int fontSlotsFrom_ = 0;
  std::vector<int> loadedSlots_;
  std::uint64_t linkRate_ = 0;
  std::deque<Crossing> link_;
  Nanoseconds linkFree_ = 0;
};

}  // namespace appgen::testing
