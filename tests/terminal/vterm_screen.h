#pragma once
// A terminal emulator (libvterm) for tests: the front-end's output goes in, the cells,
// colours, cursor and modes a real terminal would show come out.

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace appgen::testing {

class VtermScreen {
 public:
  VtermScreen(int columns, int rows);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  // What the terminal has answered (to ESC[6n, ESC[c) since the last call.
  std::string TakeAnswers();
  void Resize(int columns, int rows);
  // The colours a cell takes after SGR 0 and a clear (0xRRGGBB): a terminal's own choice
  // (xterm's are black on white).
  void SetDefaultColours(std::uint32_t fg, std::uint32_t bg);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  struct Cell {
    char32_t glyph = 0;  // 0 for a cell never written
    VTermColor fg{};
    VTermColor bg{};
    bool blink = false;
    bool bold = false;
  };
  Cell At(int column, int row) const;
  // A cell's colour as RGB (indexed colours through libvterm's xterm palette).
  std::uint32_t Rgb(VTermColor colour) const;
  // The index of an indexed colour, -1 for an RGB or default colour.
  static int Index(const VTermColor& colour);
  static bool IsDefault(const VTermColor& colour) {
    return VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour);
  }
  // A row as a person reads it, in UTF-8: its glyphs, but a cell of one colour all over (a
  // blank, a glyph in its background's colour, a bright full block) as a blank and a half
  // block the same whichever half drew it, so that the ways of drawing a look read alike.
  // A full block over another colour reads as a block.
  std::string RowText(int row) const;

  int CursorColumn() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }
  int CursorShape() const { return cursorShape_; }
  bool AltScreen() const { return altScreen_; }
  // Whether the terminal reports mouse buttons (ESC[?1000h and the like).
  bool MouseReported() const { return mouse_ != VTERM_PROP_MOUSE_NONE; }
  // The mouse wheel turned a notch over a cell (0-based): what the terminal sends for it,
  // in the form the program chose; nothing while the mouse is not reported.
  std::string Wheel(bool up, int column, int row);

 private:
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user);

  VTerm* vterm_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  int columns_;
  int rows_;
  bool cursorVisible_ = true;
  int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool altScreen_ = false;
  int mouse_ = VTERM_PROP_MOUSE_NONE;
};

}  // namespace appgen::testing
