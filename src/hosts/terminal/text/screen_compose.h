#pragma once
// What the terminal should show for the emulated screen: the text cells with their
// code page 437 glyphs and VGA colours, through the viewport.

#include <cstdint>

#include "hosts/terminal/text/screen_painter.h"
#include "hosts/terminal/text/viewport.h"
#include "pc/adapter.h"

namespace appgen {

// The character a text cell shows, as it goes to the terminal: the shared code page 437
// glyph table for UTF-8; for code page 437 output the byte itself, except that the
// glyphs below 20h and at 7Fh (control characters to a terminal) become a look-alike.
char32_t TerminalGlyph(std::uint8_t character, OutputEncoding encoding);

// Where a picture of columns x rows cells goes on a terminal: whole where it fits, else
// made smaller to fit; centred either way.
struct ScreenFit {
  int columns = 0;
  int rows = 0;
  int column = 0;  // the terminal cell of its top left
  int row = 0;
};
ScreenFit FitScreen(int neededColumns, int neededRows, int terminalColumns, int terminalRows);

// The terminal colours of the sixteen text colours through the adapter's palette.
std::array<TermColour, 16> TextColours(const Adapter& adapter, ColourMode colours);

// Fills `grid` (the terminal's size) with the part of the text screen the viewport
// shows, black around it and the viewport's markers on it; returns the cursor to show.
CursorLook ComposeText(const Adapter& adapter, ColourMode colours, OutputEncoding encoding,
                       const Viewport& view, CellGrid& grid);

// For 16 colours on a terminal whose light grey is almost white (xterm's E5E5E5, where
// VGA's is AAAAAA): bright text on light grey, such as the menu's white-on-grey
// highlight, goes on dark grey instead, so that it stays readable.
void KeepBrightTextReadable(ColourMode colours, CellGrid& grid);

// Writes "appgen needs an 80x50 terminal; this one is 80x24" into the grid's last row.
// The look of a marker that says more of the screen lies beyond the terminal's edge.
TermCell MarkerCell(std::uint8_t arrow, ColourMode colours, OutputEncoding encoding);

}  // namespace appgen
