#pragma once
// The terminal as the terminal front-end sees it: bytes out, bytes and events in, its
// size, and the wall clock. A real terminal (tty_port.h) or a stand-in for tests.

#include <optional>
#include <string>
#include <string_view>

#include "pc/clock.h"

namespace appgen {

struct TerminalCapabilities;

struct TerminalSize {
  int columns = 80;
  int rows = 25;
  int pixelWidth = 0;  // of the whole window, 0 when the terminal does not say
  int pixelHeight = 0;
};

// The largest terminal drawn cell by cell; a larger one (an SSH client may claim 65535
// rows and columns) shows the screen centred in this much of its top left.
inline constexpr int kLargestColumns = 512;
inline constexpr int kLargestRows = 256;
// Cells smaller or larger than these many pixels are not believed: the pixel size counts
// as not told.
inline constexpr int kSmallestCellPixels = 2;
inline constexpr int kLargestCellPixels = 128;

// A size as the front-end may use it: at least one cell, at most the largest above, and
// a pixel size only where it gives believable cells.
constexpr TerminalSize Usable(TerminalSize size) {
  TerminalSize usable;
  usable.columns = size.columns < 1 ? 1 : size.columns > kLargestColumns ? kLargestColumns : size.columns;
  usable.rows = size.rows < 1 ? 1 : size.rows > kLargestRows ? kLargestRows : size.rows;
  if (size.columns < 1 || size.rows < 1 || size.pixelWidth <= 0 || size.pixelHeight <= 0)
    return usable;
  const int cellWidth = size.pixelWidth / size.columns;
  const int cellHeight = size.pixelHeight / size.rows;
  const auto believable = [](int pixels) {
    return pixels >= kSmallestCellPixels && pixels <= kLargestCellPixels;
  };
  if (believable(cellWidth) && believable(cellHeight)) {
    usable.pixelWidth = cellWidth * usable.columns;
    usable.pixelHeight = cellHeight * usable.rows;
  }
  return usable;
}

// What arrived while waiting.
struct PortEvents {
  std::string bytes;     // what the terminal sent (keys, answers)
  bool resized = false;  // the window changed size
  bool suspend = false;  // asked to stop (SIGTSTP)
  bool resumed = false;  // continued after a stop: the screen may have been disturbed
  int endSignal = 0;     // a signal that ends the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT)
  bool closed = false;   // the terminal is gone (end of input, or an error reading it)
  int endCode = 0;       // the session's rules end the program with this exit code
  // A line to show over the bottom row from now on; an empty one gives the row back.
  std::optional<std::string> notice;
};

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;

  // Wall-clock time on the emulated clock's scale.
  virtual Nanoseconds Now() = 0;
  // Waits until Now() reaches `deadline` or something arrives, and returns what did.
  // `programIdle` says the program waits for a key and the screen shows its latest state.
  virtual PortEvents Wait(Nanoseconds deadline, bool programIdle) = 0;
  // Sends bytes; false when the terminal is gone.
  virtual bool Write(std::string_view bytes) = 0;
  // Sends bytes, giving up at `deadline` (on Now()'s clock) when the terminal takes them
  // no faster, or at once when a signal comes that ends the program: false then, as when
  // it is gone (Wait tells why). A port that never holds a write only writes.
  virtual bool WriteBy(std::string_view bytes, Nanoseconds deadline) {
    (void)deadline;
    return Write(bytes);
  }
  virtual TerminalSize Size() = 0;
  // After a stall (a stopped process) the emulated clock lags far behind the wall clock;
  // lets it go on from here instead of racing to catch up.
  virtual void Resynchronise(Nanoseconds emulatedNow) { (void)emulatedNow; }
  // The bytes that give the terminal back as it was, kept up to date while the host has
  // it, for a signal that ends the process before the host can send them itself; empty
  // once it has.
  virtual void PrepareUndo(std::string_view bytes) { (void)bytes; }
  // Stops the process until it is continued; the host has given the terminal back.
  virtual void Suspend() {}
  // What the terminal answered to the start-up probe (its size among it, when asked).
  virtual void Probed(const TerminalCapabilities& answers) { (void)answers; }
};

}  // namespace appgen
