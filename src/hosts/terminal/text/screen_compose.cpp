#include "hosts/terminal/text/screen_compose.h"

#include <algorithm>
#include <string>

#include "pc/cp437.h"
#include "pc/renderer.h"

namespace appgen {

namespace {

// Code page 437 look-alikes for the graphic glyphs 00h-1Fh, which a terminal taking code
// page 437 bytes would act on as control characters.
constexpr std::array<std::uint8_t, 32> kSafeLowGlyphs = {
    ' ',  'o', 'O',  'v',
    '*',  '*', '*',  0xF9,  // blank smileys heart diamond club spade bullet
    0xDB, 'o', 0xDB, 'o',
    '+',  'd', 'd',  '*',  // inverse bullet circle inverse circle male female notes sun
    '>',  '<', 0xB3, '!',
    'P',  'S', 0xDC, 0xB3,  // triangles, up-down arrow, double bang, pilcrow, section, bar
    '^',  'v', '>',  '<',
    0xC0, '-', '^',  'v',  // arrows, right angle, left-right arrow, triangles
};
constexpr std::uint8_t kSafeHouse = '^';  // 7Fh

}  // namespace

char32_t TerminalGlyph(std::uint8_t character, OutputEncoding encoding) {
  if (encoding == OutputEncoding::Utf8) return kCp437Glyphs[character];
  if (character < 0x20) return kSafeLowGlyphs[character];
  if (character == 0x7F) return kSafeHouse;
  return character;
}

ScreenFit FitScreen(int neededColumns, int neededRows, int terminalColumns, int terminalRows) {
  ScreenFit fit;
  fit.columns = std::clamp(terminalColumns, 0, neededColumns);
  fit.rows = std::clamp(terminalRows, 0, neededRows);
  fit.column = std::max(terminalColumns - fit.columns, 0) / 2;
  fit.row = std::max(terminalRows - fit.rows, 0) / 2;
  return fit;
}

std::array<TermColour, 16> TextColours(const Adapter& adapter, ColourMode colours) {
  std::array<TermColour, 16> result{};
  for (int c = 0; c < 16; ++c)
    result[static_cast<std::size_t>(c)] = NearestColour(colours, TextColour(adapter, c));
  return result;
}

CursorLook ComposeText(const Adapter& adapter, ColourMode colours, OutputEncoding encoding,
                       const Viewport& view, CellGrid& grid) {
  const TermColour black = NearestColour(colours, 0);
  std::fill(grid.cells.begin(), grid.cells.end(), TermCell{U' ', black, black});
  const std::array<TermColour, 16> palette = TextColours(adapter, colours);
  const bool blinkEnabled = adapter.BlinkEnabled();
  const int columns = std::min(view.Columns(), grid.columns - view.TerminalColumn());
  const int rows = std::min(view.Rows(), grid.rows - view.TerminalRow());
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      TermCell& cell = grid.At(view.TerminalColumn() + column, view.TerminalRow() + row);
      if (const std::uint8_t marker = view.MarkerAt(column, row); marker != 0) {
        cell = MarkerCell(marker, colours, encoding);
        continue;
      }
      const int screenColumn = view.Left() + column;
      const int screenRow = view.Top() + row;
      const std::uint8_t attribute = adapter.AttrAt(screenColumn, screenRow);
      cell.glyph = TerminalGlyph(adapter.CharAt(screenColumn, screenRow), encoding);
      cell.fg = palette[attribute & 0x0Fu];
      // With blink enabled, bit 7 blinks and the background has eight colours.
      cell.bg = palette[blinkEnabled ? (attribute >> 4) & 0x07u : attribute >> 4u];
      cell.blink = blinkEnabled && (attribute & 0x80) != 0;
    }
  }

  CursorLook cursor;
  const int column = adapter.CursorColumn() - view.Left();
  const int row = adapter.CursorRow() - view.Top();
  cursor.column = view.TerminalColumn() + column;
  cursor.row = view.TerminalRow() + row;
  cursor.visible = adapter.CursorVisible() && column >= 0 && row >= 0 && column < columns &&
                   row < rows && view.MarkerAt(column, row) == 0;
  // A cursor starting in the upper half of the cell is a block; the usual one an underline.
  const int start = adapter.CursorStartRegister() & 0x1F;
  cursor.shape = start * 2 < adapter.CellHeight() ? CursorShape::Block : CursorShape::Underline;
  return cursor;
}

void KeepBrightTextReadable(ColourMode colours, CellGrid& grid) {
  if (colours != ColourMode::Ansi16) return;
  constexpr TermColour kLightGrey = 7;
  constexpr TermColour kDarkGrey = 8;
  for (TermCell& cell : grid.cells) {
    const bool bright = cell.fg > kDarkGrey && cell.fg < 16;
    if (bright && cell.bg == kLightGrey) cell.bg = kDarkGrey;
  }
}

TermCell MarkerCell(std::uint8_t arrow, ColourMode colours, OutputEncoding encoding) {
  // Black on light grey: it stands out on the program's blue, black and grey alike.
  return TermCell{TerminalGlyph(arrow, encoding), NearestColour(colours, 0x000000),
                  NearestColour(colours, 0xAAAAAA)};
}

}  // namespace appgen
