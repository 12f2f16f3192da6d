#pragma once
// Draws a grid of character cells on an ANSI terminal: keeps a copy of what the terminal
// shows and sends only the cells that changed, with the shortest cursor moves and colour
// changes it can find, and scrolls the terminal where rows only moved. A cell that can be
// drawn more than one way with the same look (a blank in any foreground, a half block or
// the other with its colours swapped) goes the way that needs the least colour change. A
// cell of one colour goes as a blank in that background, never as a full block over
// another colour (many fonts' full block leaves a hairline of the background), unless the
// terminal cannot take the colour as a background.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/terminal/text/colour.h"

namespace appgen {

// What the terminal takes for text: UTF-8, or code page 437 bytes.
enum class OutputEncoding : std::uint8_t { Utf8, Cp437 };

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

// How the terminal moves rows that only moved: in a scrolling region (ESC [ top ; bottom r),
// up by line feeds at its foot and down by reverse index (ESC M) or by inserting lines at
// its head (CTerm leaves ESC M alone); or not at all (a BBS terminal that did not say what
// it is may have no scrolling regions).
enum class RowScrolling : std::uint8_t { None, ReverseIndex, InsertLine };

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
      : colours_(colours),
        encoding_(encoding),
        c1Controls_(c1Controls),
        scrolling_(colours == ColourMode::AnsiBbs ? RowScrolling::None
                                                  : RowScrolling::ReverseIndex) {}

  // Appends a clear of the whole terminal, which has this size, in black; the next Paint
  // draws every cell that is not a blank in light grey on black.
  void Reset(int columns, int rows, std::string& out);

  // Appends what turns the terminal's screen into `target` (of the size given to Reset)
  // and shows the cursor as `cursor` says.
  void Paint(const CellGrid& target, const CursorLook& cursor, std::string& out);

  // Whether the terminal already shows `target` with the cursor as `cursor` says.
  bool Shows(const CellGrid& target, const CursorLook& cursor) const;

  // How rows that only moved are moved on the terminal: by default in a scrolling region
  // with reverse index, but not on a BBS terminal.
  void SetRowScrolling(RowScrolling scrolling) { scrolling_ = scrolling; }

  // Something else moved the terminal's cursor (a picture was printed).
  void ForgetCursor() { cursorKnown_ = false; }

  // Whether a cursor shape was ever set (it is put back to the default at the end).
  bool ShapeChanged() const { return shapeKnown_; }

  const CellGrid& Shown() const { return shown_; }

 private:
  void PaintRow(const CellGrid& target, const CursorLook& cursor, int row, std::string& out);
  void Scroll(const CellGrid& target, std::string& out);
  std::uint64_t RowHash(const CellGrid& grid, int row) const;
  bool RowLooksAlike(const CellGrid& target, int row, int shownRow) const;
  void MoveTo(int column, int row, std::string& out);
  // Cursor-moving bytes, and where they write cells again (up to the move's target).
  struct Move {
    std::string bytes;
    int rewrittenFrom = -1;  // -1: none
  };
  Move MoveRight(int from, int to, int row) const;
  void Rewritten(int from, int to, int row);
  void SetPen(const TermCell& cell, std::string& out);
  TermCell PenFor(const TermCell& wanted) const;
  std::string PenChange(const TermCell& cell) const;
  // The look of a cell as a person sees it: one form for all the ways of drawing it.
  TermCell Look(const TermCell& cell) const;
  bool LooksAlike(const TermCell& want, const TermCell& shown) const;
  bool AlreadyShown(const TermCell& want, const TermCell& shown, bool underCursor) const;
  // Of the ways to draw `want` with its look, the one the pen draws most cheaply.
  TermCell CheapestForm(const TermCell& want) const;
  // The glyph that draws `shown`'s look in the current pen as it stands, if there is one.
  std::optional<char32_t> GlyphInPen(const TermCell& shown) const;
  void AppendColour(TermColour colour, bool background, std::string& out) const;
  void AppendGlyph(char32_t glyph, std::string& out) const;
  void HideCursor(std::string& out);
  // A blank cell of a cleared VGA screen (light grey on black) as this mode shows it.
  TermCell Blank() const;
  // SGR 0 with the blank's colours said outright.
  void ResetPen(std::string& out);
  // The cell as this mode can show it (AnsiBbs: no default colours, dark backgrounds).
  TermCell Showable(const TermCell& cell) const;
  // Whether this mode can put the colour behind a glyph.
  bool TakesBackground(TermColour colour) const;
  std::string BbsPenChange(const TermCell& cell) const;

  ColourMode colours_;
  OutputEncoding encoding_;
  bool c1Controls_;
  RowScrolling scrolling_;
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
