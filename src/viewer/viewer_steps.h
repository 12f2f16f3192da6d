#pragma once
// The steps ViewDocument (viewer.h) is made of, one by one, for the viewer itself and
// for its tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/line_list.h"

namespace appgen {

class Pc;

// The window: text rows 17-45 (0-based), all 80 columns.
inline constexpr std::uint8_t kWindowTopRow = 17;
inline constexpr std::uint8_t kWindowBottomRow = 45;
inline constexpr std::size_t kWindowRows = kWindowBottomRow - kWindowTopRow + 1;
// Dark grey on black, the colour of the document's text.
inline constexpr std::uint8_t kWindowAttribute = 0x08;

// One viewing's lines and where the window stands in them.
struct ViewerState {
  LineList Lines;
  LineLink Head = kNoLine;    // first line; none for an empty document
  LineLink Tail = kNoLine;    // last line
  LineLink Top = kNoLine;     // line in the window's first row
  LineLink Bottom = kNoLine;  // line in the window's last used row
};

// True when `name` is not empty and a file of that name can be opened for reading.
bool FileExists(const std::string& name);

// Writes the characters of `text` into the text frame buffer from 0-based (column, row)
// rightwards, leaving the attribute bytes as they are. Characters that would fall
// beyond the 80x50 screen are dropped.
void WriteTextAt(Pc& pc, int column, int row, std::string_view text);

// Reads the document into state.Lines, then puts the window at its top. A file that
// cannot be opened or read, or a list that does not fit in memory, ends the program
// with a run-time error.
void LoadLines(ViewerState& state, const std::string& name);

// Steps 4-9 of a viewing: the 50-row screen in the 8x8 font, the frame, the blank
// window and the first page.
void OpenWindow(Pc& pc, const ViewerState& state);

void DrawPage(Pc& pc, const ViewerState& state);
void LineDown(Pc& pc, ViewerState& state);
void LineUp(Pc& pc, ViewerState& state);

// LineDown / LineUp `count` times, in one redraw when the move is long enough for every
// row of the window to be written anew: the screen ends exactly as the single steps
// would leave it.
void LineDownTimes(Pc& pc, ViewerState& state, std::size_t count);
void LineUpTimes(Pc& pc, ViewerState& state, std::size_t count);

// Acts on one key of the viewing's key loop; false for Esc, which ends it.
bool ActOnKey(Pc& pc, ViewerState& state, std::uint8_t scanCode);

}  // namespace appgen
