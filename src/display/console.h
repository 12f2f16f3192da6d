#pragma once
// The text console: a current attribute and a cursor over the 80x25 text screen,
// writing straight into the text frame buffer, and keys read as characters or edited
// lines. Coordinates are 1-based (column 1-80, row 1-25).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appgen {

class Pc;

struct Console {
  std::uint8_t TextAttr = 0x07;
  // The scan code of a key without a character, returned by the next ReadChar.
  std::optional<std::uint8_t> pendingScanCode;
  int windowColumns = 80;
  int windowRows = 25;
};

// The longest line ReadLine takes.
inline constexpr std::size_t kMaxLineLength = 126;

// Takes over the screen as found: sets mode 03h unless a text mode is on, and takes
// TextAttr from the cell under the cursor (blink cleared).
void StartConsole(Pc& pc, Console& con);

void SetTextColor(Console& con, std::uint8_t color);
void SetTextBackground(Console& con, std::uint8_t color);
// A position outside the window is ignored.
void MoveCursor(Pc& pc, Console& con, int column, int row);
void ClearScreen(Pc& pc, Console& con);
void WriteChar(Pc& pc, Console& con, std::uint8_t character);
void WriteText(Pc& pc, Console& con, std::string_view text);
void WriteLine(Pc& pc, Console& con, std::string_view text);
std::string ReadLine(Pc& pc, Console& con);
std::uint8_t ReadChar(Pc& pc, Console& con);
bool KeyWaiting(Pc& pc, Console& con);
void DelayMs(Pc& pc, int milliseconds);

}  // namespace appgen
