#include "hosts/terminal/screen_compose.h"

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
  if (terminalColumns >= neededColumns && terminalRows >= neededRows)
    return {neededColumns, neededRows, false};
  return {std::min(neededColumns, terminalColumns), std::clamp(terminalRows - 1, 0, neededRows),
          terminalRows > 0};
}

std::array<TermColour, 16> TextColours(const Adapter& adapter, ColourMode colours) {
  std::array<TermColour, 16> result{};
  for (int c = 0; c < 16; ++c)
    result[static_cast<std::size_t>(c)] = NearestColour(colours, TextColour(adapter, c));
  return result;
}

CursorLook ComposeText(const Adapter& adapter, ColourMode colours, OutputEncoding encoding,
                       CellGrid& grid) {
  std::fill(grid.cells.begin(), grid.cells.end(), TermCell{});
  const int neededRows = adapter.Rows();
  const ScreenFit fit = FitScreen(Adapter::kColumns, neededRows, grid.columns, grid.rows);
  const std::array<TermColour, 16> palette = TextColours(adapter, colours);
  const bool blinkEnabled = adapter.BlinkEnabled();
  for (int row = 0; row < fit.rows; ++row) {
    for (int column = 0; column < fit.columns; ++column) {
      const std::uint8_t attribute = adapter.AttrAt(column, row);
      TermCell& cell = grid.At(column, row);
      cell.glyph = TerminalGlyph(adapter.CharAt(column, row), encoding);
      cell.fg = palette[attribute & 0x0Fu];
      // With blink enabled, bit 7 blinks and the background has eight colours.
      cell.bg = palette[blinkEnabled ? (attribute >> 4) & 0x07u : attribute >> 4u];
      cell.blink = blinkEnabled && (attribute & 0x80) != 0;
    }
  }
  if (fit.notice) ComposeSizeNotice(Adapter::kColumns, neededRows, grid);

  CursorLook cursor;
  cursor.column = adapter.CursorColumn();
  cursor.row = adapter.CursorRow();
  cursor.visible = adapter.CursorVisible() && cursor.column < fit.columns && cursor.row < fit.rows;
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

void ComposeSizeNotice(int neededColumns, int neededRows, CellGrid& grid) {
  if (grid.rows == 0) return;
  const std::string notice = "appgen needs an " + std::to_string(neededColumns) + "x" +
                             std::to_string(neededRows) + " terminal; this one is " +
                             std::to_string(grid.columns) + "x" + std::to_string(grid.rows);
  const int row = grid.rows - 1;
  for (int column = 0; column < grid.columns; ++column) {
    const auto at = static_cast<std::size_t>(column);
    grid.At(column, row) = TermCell{at < notice.size() ? static_cast<char32_t>(notice[at]) : U' '};
  }
}

}  // namespace appgen
