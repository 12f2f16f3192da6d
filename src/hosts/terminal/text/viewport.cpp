/*
 * Works out which part of the emulated screen a smaller terminal shows. CompareScreens reduces two
 * frames to the bounding box of changed cells. Follow moves the window over that box and the
 * cursor, and records any change taller than the window as the page that Page later steps through.
 * Fit starts the window again at the top left whenever the screen size changes, and every method
 * that moves the window ends in Clamp to keep it inside the screen.
 */
#include "hosts/terminal/text/viewport.h"

#include <algorithm>
#include <cstring>

namespace appgen {

namespace {

// The least move of a window of `size` starting at `start` that brings [first, last] in.
int Include(int start, int size, int first, int last) {
  // A range wider than the window shows from its first row. Example: start 0, size 25, range
  // 30..32 gives 32-25+1 = 8, so the window covers 8..32.
  if (last - first + 1 > size) return first;
  if (first < start) return first;
  if (last >= start + size) return last - size + 1;
  return start;
}

}  // namespace

Heading HeadingOf(std::uint8_t scan) {
  // The PC keyboard's Down and End (the keypad's 2 and 1 give the same).
  constexpr std::uint8_t kDown = 0x50;
  constexpr std::uint8_t kEnd = 0x4F;
  return scan == kDown || scan == kEnd ? Heading::Bottom : Heading::Top;
}

ScreenChange CompareScreens(std::span<const std::uint8_t> before,
                            std::span<const std::uint8_t> after, int columns, int rows) {
  ScreenChange change;
  const auto rowBytes = static_cast<std::size_t>(columns) * 2;
  const std::size_t bytes = rowBytes * static_cast<std::size_t>(std::max(rows, 0));
  // Frames of mismatched size count as changed everywhere; with no rows or columns the change
  // stays at -1, meaning nothing changed.
  if (before.size() < bytes || after.size() < bytes || before.size() != after.size()) {
    if (rows > 0 && columns > 0) change = {0, rows - 1, 0, columns - 1};
    return change;
  }
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* a = before.data() + static_cast<std::size_t>(row) * rowBytes;
    const std::uint8_t* b = after.data() + static_cast<std::size_t>(row) * rowBytes;
    if (std::memcmp(a, b, rowBytes) == 0) continue;
    if (change.firstRow < 0) change.firstRow = row;
    change.lastRow = row;
    // memcmp found a difference in this row, so both scans stop at a differing cell without
    // running past the row.
    int first = 0;
    while (a[first * 2] == b[first * 2] && a[first * 2 + 1] == b[first * 2 + 1]) ++first;
    int last = columns - 1;
    while (a[last * 2] == b[last * 2] && a[last * 2 + 1] == b[last * 2 + 1]) --last;
    // firstColumn starts at -1 and needs this check; lastColumn's -1 loses to any max.
    change.firstColumn = change.firstColumn < 0 ? first : std::min(change.firstColumn, first);
    change.lastColumn = std::max(change.lastColumn, last);
  }
  return change;
}

void Viewport::Fit(int screenColumns, int screenRows, int terminalColumns, int terminalRows) {
  // Compared before the fields are updated; the whole new screen becomes the page.
  if (screenColumns != screenColumns_ || screenRows != screenRows_) {
    left_ = 0;
    top_ = 0;
    pageFirst_ = 0;
    pageLast_ = screenRows - 1;
  }
  screenColumns_ = std::max(screenColumns, 0);
  screenRows_ = std::max(screenRows, 0);
  columns_ = std::clamp(terminalColumns, 0, screenColumns_);
  rows_ = std::clamp(terminalRows, 0, screenRows_);
  // Centres a larger terminal: 100 columns around an 80-column screen gives an offset of 10.
  terminalColumn_ = std::max(terminalColumns - screenColumns_, 0) / 2;
  terminalRow_ = std::max(terminalRows - screenRows_, 0) / 2;
  Clamp();
}

void Viewport::Follow(const ScreenChange& change, Heading heading) {
  if (change.firstRow >= 0) {
    const bool tall = change.lastRow - change.firstRow + 1 > rows_;
    if (tall) {
      // Example: rows_ 25, change 0..49, Bottom gives top 25, the last 25 rows.
      top_ = heading == Heading::Top ? change.firstRow : change.lastRow - rows_ + 1;
      pageFirst_ = change.firstRow;
      pageLast_ = change.lastRow;
    } else {
      top_ = Include(top_, rows_, change.firstRow, change.lastRow);
    }
    // A visible cursor decides the columns instead, below.
    if (!change.cursorVisible)
      left_ = Include(left_, columns_, change.firstColumn, change.lastColumn);
  }
  // The firstRow check keeps -1 rows from matching cursor row -1.
  const bool cursorWritten = change.cursorRow >= change.firstRow &&
                             change.cursorRow <= change.lastRow && change.firstRow >= 0;
  if (change.cursorVisible && (change.cursorMoved || cursorWritten)) {
    top_ = Include(top_, rows_, change.cursorRow, change.cursorRow);
    left_ = Include(left_, columns_, change.cursorColumn, change.cursorColumn);
  }
  Clamp();
}

void Viewport::Scroll(int rows) {
  top_ += rows;
  Clamp();
}

bool Viewport::Page(Heading toward) {
  const int before = top_;
  if (toward == Heading::Bottom && top_ + rows_ - 1 < pageLast_) {
    // Steps a window at a time but stops at the page's end: page 0..49, 20 rows, top 0 goes to 20,
    // then 30.
    top_ = std::min(top_ + rows_, pageLast_ - rows_ + 1);
  } else if (toward == Heading::Top && top_ > pageFirst_) {
    top_ = std::max(top_ - rows_, pageFirst_);
  }
  Clamp();
  return top_ != before;
}

void Viewport::Clamp() {
  top_ = std::clamp(top_, 0, screenRows_ - rows_);
  left_ = std::clamp(left_, 0, screenColumns_ - columns_);
}

std::uint8_t Viewport::MarkerAt(int column, int row) const {
  if (columns_ == 0 || rows_ == 0) return 0;
  const int right = columns_ - 1;
  if (column == right && row == 0 && MoreAbove()) return 0x1E;
  if (column == right && row == rows_ - 1 && MoreBelow()) return 0x1F;
  // Example: 25 rows puts the left and right arrows on row 12; the corner arrows take priority.
  const int middle = rows_ / 2;
  if (column == 0 && row == middle && MoreLeft()) return 0x11;
  if (column == right && row == middle && MoreRight()) return 0x10;
  return 0;
}

}  // namespace appgen
