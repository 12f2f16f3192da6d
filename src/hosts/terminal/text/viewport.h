#pragma once
// Which part of the emulated screen the terminal shows, and where. A terminal smaller
// than the screen gets a window onto it that follows the program's output, as a terminal
// follows what is written to it; a larger one shows the screen centred, black around.

#include <cstdint>
#include <span>

namespace appgen {

// Which end of a change too tall for the window is shown: the end the person moved to
// (Down and End show the newest line at the bottom; Up and Home the top one), and a new
// page (PgDn, PgUp) or a new screen is read from its top.
enum class Heading : std::uint8_t { Top, Bottom };

// The heading a key press gives, by its PC scan code; keys that move nowhere give Top
// (a new screen is read from its top).
Heading HeadingOf(std::uint8_t scan);

// What changed on the emulated screen since the last frame, in its cells.
struct ScreenChange {
  int firstRow = -1;  // -1: no cell changed
  int lastRow = -1;
  int firstColumn = -1;
  int lastColumn = -1;
  bool cursorVisible = false;
  bool cursorMoved = false;
  int cursorColumn = 0;
  int cursorRow = 0;
};

// Compares two text screens of `columns` x `rows` cells (character and attribute bytes,
// row by row) and says where they differ; a screen of another size differs everywhere.
ScreenChange CompareScreens(std::span<const std::uint8_t> before,
                            std::span<const std::uint8_t> after, int columns, int rows);

class Viewport {
 public:
  // The emulated screen's size and the terminal's. The window stays where it was while
  // the screen keeps its size, and starts at the top left when it changes.
  void Fit(int screenColumns, int screenRows, int terminalColumns, int terminalRows);
  // Moves the window so that what changed is in view: all of it where it fits, else the
  // end `heading` names, and the cursor always.
  void Follow(const ScreenChange& change, Heading heading);
  // The person moves the window by this many rows (negative: up).
  void Scroll(int rows);
  // A page key (PgDn toward the Bottom, PgUp toward the Top) first moves the window over
  // the page the program last wrote (its last change taller than the window), as a
  // pager inside a smaller window would: a window's height at a time, up to the page's
  // end. False when the window shows that end already: the key is the program's.
  bool Page(Heading toward);

  // The window: its first emulated column and row, and how many of each it shows.
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // Where the window's top left lies on the terminal.
  int TerminalColumn() const { return terminalColumn_; }
  int TerminalRow() const { return terminalRow_; }

  // The screen has rows the window cannot show at once: the person may move the window.
  bool Taller() const { return rows_ < screenRows_; }
  bool MoreAbove() const { return top_ > 0; }
  bool MoreBelow() const { return top_ + rows_ < screenRows_; }
  bool MoreLeft() const { return left_ > 0; }
  bool MoreRight() const { return left_ + columns_ < screenColumns_; }

  // The one-cell marker at the window's edge that says more lies that way, as a code
  // page 437 arrow (1Eh up, 1Fh down, 11h left, 10h right); 0 for none. In window cells.
  std::uint8_t MarkerAt(int column, int row) const;

 private:
  void Clamp();

  int screenColumns_ = 0;
  int screenRows_ = 0;
  int left_ = 0;
  int top_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  int terminalColumn_ = 0;
  int terminalRow_ = 0;
  // The page the program last wrote: its rows.
  int pageFirst_ = 0;
  int pageLast_ = -1;
};

}  // namespace appgen
