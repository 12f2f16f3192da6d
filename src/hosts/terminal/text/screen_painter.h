#pragma once
// Draws a grid of character cells on an ANSI terminal: keeps a copy of what the terminal
// shows and sends only the cells that changed, with the shortest cursor moves and colour
// changes it can find, and scrolls the terminal where rows only moved.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace appgen {

// How many colours the terminal takes. AnsiBbs is the subset every BBS terminal has: the
// eight colours with SGR 1 for bright foregrounds and SGR 5 for blink, cursor moves by
// CUP and CUU/CUD/CUF/CUB only, no scrolling region, no cursor shapes.
enum class ColourMode : std::uint8_t { Ansi16, Xterm256, TrueColour, AnsiBbs };

// What the terminal takes for text: UTF-8, or code page 437 bytes.
enum class OutputEncoding : std::uint8_t { Utf8, Cp437 };

// A colour as the terminal is told it: an RGB value (TrueColour), an ANSI number 0-15
// (Ansi16, AnsiBbs), an xterm palette index 16-255 (Xterm256), or the terminal's default colour.
using TermColour = std::uint32_t;
inline constexpr TermColour kDefaultColour = 0xFFFFFFFF;
// The foreground of a blank in a picture, which does not show: whatever the terminal has.
inline constexpr TermColour kAnyColour = 0xFFFFFFFE;
// For a true-colour terminal: an xterm palette index 16-255 with this bit, sent in the
// shorter palette form (a fade's passing steps over a slow link).
inline constexpr TermColour kPaletteColour = 0x01000000;

// VGA and ANSI number the eight base colours differently (VGA 1 is blue, ANSI 1 red).
inline constexpr std::array<std::uint8_t, 16> kVgaToAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                            8, 12, 10, 14, 9, 13, 11, 15};

// The standard VGA text colours, 0x00RRGGBB, in VGA order.
inline constexpr std::array<std::uint32_t, 16> kVgaColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The colour an xterm shows for palette index 16-255 (the 6x6x6 cube and the grey ramp).
std::uint32_t Xterm256Colour(int index);

// The terminal colour closest to an RGB colour.
TermColour NearestColour(ColourMode mode, std::uint32_t rgb);

// One cell as the terminal shows it.
struct TermCell {
  char32_t glyph = U' ';  // a code point (UTF-8 output) or a code page 437 byte
  TermColour fg = kDefaultColour;
  TermColour bg = kDefaultColour;
  bool blink = false;

  bool SameLook(const TermCell& other) const {
    return fg == other.fg && bg == other.bg && blink == other.blink;
  }
  bool operator==(const TermCell&) const = default;
  // Whether a terminal cell showing `shown` already looks like this one.
  bool ShownAs(const TermCell& shown) const {
    return glyph == shown.glyph && bg == shown.bg && blink == shown.blink &&
           (fg == shown.fg || fg == kAnyColour);
  }
};

struct CellGrid {
  int columns = 0;
  int rows = 0;
  std::vector<TermCell> cells;

  void Reset(int newColumns, int newRows, const TermCell& fill = {}) {
    columns = std::max(newColumns, 0);
    rows = std::max(newRows, 0);
    // In size_t: a product of two ints may not fit in one.
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), fill);
  }
  TermCell& At(int column, int row) {
    return cells[static_cast<std::size_t>(row * columns + column)];
  }
  const TermCell& At(int column, int row) const {
    return cells[static_cast<std::size_t>(row * columns + column)];
  }
};

enum class CursorShape : std::uint8_t { Underline, Block };

struct CursorLook {
  bool visible = false;
  int column = 0;
  int row = 0;
  CursorShape shape = CursorShape::Underline;
};

class ScreenPainter {
 public:
  // `c1Controls`: the terminal takes code page 437 bytes 80h-9Fh as C1 controls (the Linux
  // console), so those letters go as look-alikes.
  ScreenPainter(ColourMode colours, OutputEncoding encoding, bool c1Controls = false)
      : colours_(colours), encoding_(encoding), c1Controls_(c1Controls) {}

  // Appends a clear of the whole terminal, which has this size; the next Paint draws
  // every cell that is not blank in the terminal's default colours.
  void Reset(int columns, int rows, std::string& out);

  // Appends what turns the terminal's screen into `target` (of the size given to Reset)
  // and shows the cursor as `cursor` says.
  void Paint(const CellGrid& target, const CursorLook& cursor, std::string& out);

  // Whether the terminal already shows `target` with the cursor as `cursor` says.
  bool Shows(const CellGrid& target, const CursorLook& cursor) const;

  // Something else moved the terminal's cursor (a picture was printed).
  void ForgetCursor() { cursorKnown_ = false; }

  // Whether a cursor shape was ever set (it is put back to the default at the end).
  bool ShapeChanged() const { return shapeKnown_; }

  const CellGrid& Shown() const { return shown_; }

 private:
  void Scroll(const CellGrid& target, std::string& out);
  void MoveTo(int column, int row, std::string& out);
  std::string MoveRight(int from, int to, int row) const;
  void SetPen(const TermCell& cell, std::string& out);
  void AppendColour(TermColour colour, bool background, std::string& out) const;
  void AppendGlyph(char32_t glyph, std::string& out) const;
  void HideCursor(std::string& out);
  // The cell as this mode can show it (AnsiBbs: no default colours, dark backgrounds).
  TermCell Showable(const TermCell& cell) const;
  void SetBbsPen(const TermCell& cell, std::string& out);

  ColourMode colours_;
  OutputEncoding encoding_;
  bool c1Controls_;
  CellGrid shown_;
  TermCell pen_;  // the current colours and blink (its glyph is unused)
  bool penKnown_ = false;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  bool cursorKnown_ = false;
  bool cursorShown_ = true;
  bool cursorShownKnown_ = false;
  CursorShape shape_ = CursorShape::Underline;
  bool shapeKnown_ = false;
};

}  // namespace appgen
