/*
 * Draws the adapter's state into a Frame of 0x00RRGGBB pixels. Text modes draw each cell from the
 * font, the attribute, the attribute palette and the cursor registers, nine dots wide. Mode 13h
 * doubles each of its 320x200 pixels both ways. Blink and cursor phases depend only on the frame
 * number through PhaseOf, so a picture can be redrawn for any frame. UpdateFrame compares a copy
 * of the adapter taken earlier with the current one and redraws only marked cells or runs of
 * changed lines, falling back to RenderFrame when the picture's size or the adapter's look
 * differs. NextPictureChange uses the same DrawCell on scratch buffers to find the next frame
 * whose phase alters a visible pixel.
 */
#include "pc/renderer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace appgen {

namespace {

constexpr int kCellWidth = 9;
constexpr int kTextWidth = 720;
constexpr int kGraphicsWidth = 640;
// VisibleRows divides these 400 lines by the cell height, so rows that would fall below the
// picture are never drawn.
constexpr int kScanLines = 400;
constexpr int kGraphicsColumns = 320;
constexpr int kGraphicsLines = 200;
constexpr std::int64_t kBlinkFrames = 16;   // attribute blink: 16 frames on, 16 off
constexpr std::int64_t kCursorFrames = 8;   // cursor blink: 8 on, 8 off
// Four half periods of 8 frames make 32 frames, one whole attribute blink cycle, so four
// candidates cover every combination of cursor and blink phase.
constexpr int kPhasesPerCycle = 4;          // cursor half periods in one blink cycle

// What the frame number decides in a text mode.
struct TextPhase {
  bool blinkOff = false;
  bool cursorOn = false;
  bool operator==(const TextPhase&) const = default;
};

// For example, frame 20 gives 20/16 = 1 (odd, blink off) and 20/8 = 2 (even, cursor on); frame 10
// gives blink on and cursor off.
TextPhase PhaseOf(std::int64_t frame) {
  return {(frame / kBlinkFrames) % 2 == 1, (frame / kCursorFrames) % 2 == 0};
}

// For example, 50 rows with a 16-line cell leave 400/16 = 25 visible rows, while 50 rows with an
// 8-line cell show all 50.
int VisibleRows(const Adapter& adapter) {
  return std::min(adapter.Rows(), kScanLines / adapter.CellHeight());
}

// Draws one cell at `topLeft` (lines `stride` pixels apart); returns whether a pixel
// changed.
bool DrawCell(const Adapter& adapter, TextPhase phase, int column, int row, std::uint32_t* topLeft,
              int stride) {
  const std::uint8_t character = adapter.CharAt(column, row);
  const std::uint8_t attribute = adapter.AttrAt(column, row);
  int foreground = attribute & 0x0F;
  // With blink enabled, attribute bit 7 means blinking, so only three bits remain for the
  // background; without it, bit 7 selects the bright backgrounds 8-15. Attribute 9Eh gives
  // background 1 with a blinking foreground 14 in the first case, and background 9 in the second.
  const int background = adapter.BlinkEnabled() ? (attribute >> 4) & 0x07 : attribute >> 4;
  // In the blink-off half, a blinking character is hidden by drawing its foreground in the
  // background colour.
  if (adapter.BlinkEnabled() && (attribute & 0x80) && phase.blinkOff) foreground = background;
  const std::uint32_t fg = TextColour(adapter, foreground);
  const std::uint32_t bg = TextColour(adapter, background);
  const auto glyph = adapter.Glyph(adapter.BlockForAttribute(attribute), character);
  // For characters C0h-DFh with line graphics on, the ninth dot repeats the glyph's eighth dot
  // (bit 0) so that box-drawing lines join across cells; every other ninth dot is background.
  const bool ninthRepeats = adapter.LineGraphics() && character >= 0xC0 && character <= 0xDF;
  const bool cursorHere = phase.cursorOn && adapter.CursorVisible() &&
                          adapter.CursorColumn() == column && adapter.CursorRow() == row;
  // Only the low five bits of each cursor register give a line; when the start exceeds the end, no
  // line satisfies the test below and the cursor draws nothing.
  const int cursorFirst = adapter.CursorStartRegister() & 0x1F;
  const int cursorLast = adapter.CursorEndRegister() & 0x1F;
  bool changed = false;
  for (int line = 0; line < adapter.CellHeight(); ++line) {
    const std::uint8_t bits = glyph[static_cast<std::size_t>(line)];
    const bool cursorLine = cursorHere && line >= cursorFirst && line <= cursorLast;
    std::uint32_t* pixel = topLeft + static_cast<std::ptrdiff_t>(line) * stride;
    // Each line is built in a local array and compared before copying, so the result reports only
    // real pixel changes; UpdateText uses that to leave unchanged cells out of the damage, and
    // NextPictureChange to tell whether a phase changes the look.
    std::array<std::uint32_t, kCellWidth> dots{};
    for (int dot = 0; dot < 8; ++dot) dots[static_cast<std::size_t>(dot)] = (cursorLine || (bits & (0x80 >> dot))) ? fg : bg;
    dots[8] = (cursorLine || (ninthRepeats && (bits & 0x01))) ? fg : bg;
    if (std::memcmp(pixel, dots.data(), sizeof dots) != 0) {
      std::memcpy(pixel, dots.data(), sizeof dots);
      changed = true;
    }
  }
  return changed;
}

// The offset is row × cell height × 720 + column × 9; for example, with 16-line cells, column 2 of
// row 1 starts at 16 × 720 + 18 = 11538.
std::uint32_t* CellCorner(const Adapter& adapter, Frame& out, int column, int row) {
  return &out.pixels[static_cast<std::size_t>(row * adapter.CellHeight() * kTextWidth + column * kCellWidth)];
}

void RenderText(const Adapter& adapter, std::int64_t frame, Frame& out) {
  out.width = kTextWidth;
  out.height = kScanLines;
  // The pixels are cleared to 0 because rows below VisibleRows are never drawn and must show
  // black.
  out.pixels.assign(static_cast<std::size_t>(kTextWidth * kScanLines), 0);
  const TextPhase phase = PhaseOf(frame);
  for (int row = 0; row < VisibleRows(adapter); ++row) {
    for (int column = 0; column < Adapter::kColumns; ++column) {
      DrawCell(adapter, phase, column, row, CellCorner(adapter, out, column, row), kTextWidth);
    }
  }
}

// Computed once per picture so that each of the 64000 pixels takes its colour by index rather than
// by scaling DAC components again.
std::array<std::uint32_t, 256> Colours(const Adapter& adapter) {
  std::array<std::uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = DacColour(adapter, i);
  return colours;
}

// Lines `first` to `last` of mode 13h's 200, each pixel doubled both ways.
void DrawGraphicsLines(const Adapter& adapter, const std::array<std::uint32_t, 256>& colours,
                       int first, int last, Frame& out) {
  const auto memory = adapter.GraphicsMemory();
  for (int y = first; y <= last; ++y) {
    std::uint32_t* line = &out.pixels[static_cast<std::size_t>(y * 2 * kGraphicsWidth)];
    for (int x = 0; x < kGraphicsColumns; ++x) {
      line[2 * x] = line[2 * x + 1] = colours[memory[static_cast<std::size_t>(y * kGraphicsColumns + x)]];
    }
    std::memcpy(line + kGraphicsWidth, line, kGraphicsWidth * sizeof(std::uint32_t));
  }
}

void RenderGraphics(const Adapter& adapter, Frame& out) {
  out.width = kGraphicsWidth;
  out.height = kScanLines;
  // A resize suffices here because the 200 doubled lines overwrite every one of the 640x400
  // pixels.
  out.pixels.resize(static_cast<std::size_t>(kGraphicsWidth * kScanLines));
  DrawGraphicsLines(adapter, Colours(adapter), 0, kGraphicsLines - 1, out);
}

template <typename T>
bool Same(std::span<const T> a, std::span<const T> b) {
  // The four-iterator form makes spans of different lengths compare unequal rather than reading
  // past the shorter.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Whether the two adapters draw every unchanged cell or pixel alike.
bool SameLook(const Adapter& a, const Adapter& b) {
  // In mode 13h every pixel's colour comes from memory through the DAC alone, so a matching mode
  // and DAC table are enough; the text-mode fields below each change how every cell looks, and any
  // difference makes UpdateFrame redraw the whole picture.
  if (a.Mode() != b.Mode() || !Same<std::uint8_t>(a.DacTable(), b.DacTable())) return false;
  if (a.IsGraphicsMode()) return true;
  return a.Rows() == b.Rows() && a.CellHeight() == b.CellHeight() &&
         Same<std::uint8_t>(a.AttributePalette(), b.AttributePalette()) &&
         a.MapSelect() == b.MapSelect() && a.LineGraphics() == b.LineGraphics() &&
         a.BlinkEnabled() == b.BlinkEnabled() &&
         Same<std::uint8_t>(a.CharacterGenerator(), b.CharacterGenerator());
}

// Everything the cursor's picture depends on but the cell's contents.
struct CursorLook {
  bool shown = false;
  int column = 0;
  int row = 0;
  std::uint8_t start = 0;
  std::uint8_t end = 0;
  bool operator==(const CursorLook&) const = default;
};

CursorLook CursorOf(const Adapter& adapter, TextPhase phase) {
  // A hidden cursor collapses to the default value, so two hidden cursors compare equal wherever
  // their positions are, and no cell is redrawn for them.
  if (!phase.cursorOn || !adapter.CursorVisible()) return {};
  return {true, adapter.CursorColumn(), adapter.CursorRow(), adapter.CursorStartRegister(),
          adapter.CursorEndRegister()};
}

void MarkCursor(const CursorLook& cursor, int rows, std::vector<std::array<bool, Adapter::kColumns>>& marked) {
  // The cursor position can lie outside the visible rows or columns; such a cursor marks no cell.
  if (cursor.shown && cursor.row >= 0 && cursor.row < rows && cursor.column >= 0 &&
      cursor.column < Adapter::kColumns) {
    marked[static_cast<std::size_t>(cursor.row)][static_cast<std::size_t>(cursor.column)] = true;
  }
}

// Marks each cell whose character or attribute differs, and each blinking cell when the blink
// phase turned; when the cursor's look changed, both its old and new cells are marked. Marked
// cells are redrawn, and DrawCell's result drops those whose pixels stayed the same. Each row
// yields one area from its first to its last changed cell, covering the unchanged ones between:
// changes at columns 3 and 7 of row 2 with 16-line cells give x 27, y 32, width 45, height 16.
Damage UpdateText(const Adapter& before, std::int64_t beforeFrame, const Adapter& now,
                  std::int64_t frame, Frame& picture) {
  const TextPhase was = PhaseOf(beforeFrame);
  const TextPhase is = PhaseOf(frame);
  const int rows = VisibleRows(now);
  std::vector<std::array<bool, Adapter::kColumns>> marked(static_cast<std::size_t>(rows));
  // Only the current adapter's blink setting is read, since SameLook has already made both
  // adapters' settings equal before this runs.
  const bool blinkTurned = now.BlinkEnabled() && was.blinkOff != is.blinkOff;
  for (int row = 0; row < rows; ++row) {
    auto& cells = marked[static_cast<std::size_t>(row)];
    for (int column = 0; column < Adapter::kColumns; ++column) {
      const std::uint8_t attribute = now.AttrAt(column, row);
      cells[static_cast<std::size_t>(column)] =
          now.CharAt(column, row) != before.CharAt(column, row) || attribute != before.AttrAt(column, row) ||
          (blinkTurned && (attribute & 0x80));
    }
  }
  const CursorLook oldCursor = CursorOf(before, was);
  const CursorLook newCursor = CursorOf(now, is);
  if (oldCursor != newCursor) {
    MarkCursor(oldCursor, rows, marked);
    MarkCursor(newCursor, rows, marked);
  }

  Damage damage;
  const int cellHeight = now.CellHeight();
  for (int row = 0; row < rows; ++row) {
    int first = Adapter::kColumns;
    int last = -1;
    for (int column = 0; column < Adapter::kColumns; ++column) {
      if (!marked[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) continue;
      if (DrawCell(now, is, column, row, CellCorner(now, picture, column, row), kTextWidth)) {
        first = std::min(first, column);
        last = column;
      }
    }
    if (last >= 0) {
      damage.areas.push_back({first * kCellWidth, row * cellHeight, (last - first + 1) * kCellWidth, cellHeight});
    }
  }
  return damage;
}

Damage UpdateGraphics(const Adapter& before, const Adapter& now, Frame& picture) {
  const auto was = before.GraphicsMemory();
  const auto is = now.GraphicsMemory();
  const auto colours = Colours(now);
  Damage damage;
  for (int y = 0; y < kGraphicsLines;) {
    const auto lineChanged = [&](int line) {
      const auto at = static_cast<std::size_t>(line * kGraphicsColumns);
      return std::memcmp(&was[at], &is[at], kGraphicsColumns) != 0;
    };
    if (!lineChanged(y)) {
      ++y;
      continue;
    }
    int last = y;
    while (last + 1 < kGraphicsLines && lineChanged(last + 1)) ++last;
    DrawGraphicsLines(now, colours, y, last, picture);
    damage.areas.push_back({0, 2 * y, kGraphicsWidth, 2 * (last - y + 1)});
    y = last + 1;
  }
  return damage;
}

}  // namespace

// Components 0, 1 and 2 fill red, green and blue; Scale6To8 maps 63 to 255 and 32 to (32 × 255 +
// 31) / 63 = 130.
std::uint32_t DacColour(const Adapter& adapter, int entry) {
  return static_cast<std::uint32_t>(Scale6To8(adapter.DacComponent(entry, 0))) << 16 |
         static_cast<std::uint32_t>(Scale6To8(adapter.DacComponent(entry, 1))) << 8 |
         Scale6To8(adapter.DacComponent(entry, 2));
}

std::uint32_t TextColour(const Adapter& adapter, int colour) {
  // The attribute palette register's low six bits choose one of the first 64 DAC entries.
  return DacColour(adapter, adapter.PaletteRegister(colour) & 0x3F);
}

void RenderFrame(const Adapter& adapter, std::int64_t frame, Frame& out) {
  if (adapter.IsGraphicsMode()) {
    RenderGraphics(adapter, out);
  } else {
    RenderText(adapter, frame, out);
  }
}

Damage UpdateFrame(const Adapter& before, std::int64_t beforeFrame, const Adapter& now,
                   std::int64_t frame, Frame& picture) {
  const int width = now.IsGraphicsMode() ? kGraphicsWidth : kTextWidth;
  // A picture of the wrong size (an empty Frame, or one left from a mode of the other width) or an
  // adapter whose look changed is redrawn whole and reported as all changed.
  if (picture.width != width || picture.height != kScanLines ||
      picture.pixels.size() != static_cast<std::size_t>(width * kScanLines) || !SameLook(before, now)) {
    RenderFrame(now, frame, picture);
    return Damage{true, {}};
  }
  return now.IsGraphicsMode() ? UpdateGraphics(before, now, picture)
                              : UpdateText(before, beforeFrame, now, frame, picture);
}

std::optional<std::int64_t> NextPictureChange(const Adapter& adapter, std::int64_t frame) {
  // The graphics mode has neither cursor nor blink.
  if (adapter.IsGraphicsMode()) return std::nullopt;
  const TextPhase phase = PhaseOf(frame);
  const int rows = VisibleRows(adapter);
  std::array<std::uint32_t, kCellWidth * 32> shown{};
  std::array<std::uint32_t, kCellWidth * 32> then{};
  const auto looksDifferent = [&](TextPhase other, int column, int row) {
    DrawCell(adapter, phase, column, row, shown.data(), kCellWidth);
    then = shown;
    return DrawCell(adapter, other, column, row, then.data(), kCellWidth);
  };
  const int cursorColumn = adapter.CursorColumn();
  const int cursorRow = adapter.CursorRow();
  const bool cursorOnScreen = cursorRow >= 0 && cursorRow < rows && cursorColumn >= 0 &&
                              cursorColumn < Adapter::kColumns;
  // The first candidate is the next multiple of 8 after `frame`: frame 13 gives 16, then 24, 32
  // and 40. Blink turns fall on multiples of 16, which are also multiples of 8, so each phase
  // change is among the candidates. The phases repeat every 32 frames, so if none of the four
  // candidates alters a pixel, no later frame does either.
  std::int64_t candidate = (frame / kCursorFrames + 1) * kCursorFrames;
  for (int turn = 0; turn < kPhasesPerCycle; ++turn, candidate += kCursorFrames) {
    const TextPhase other = PhaseOf(candidate);
    // A changed cursor look may still leave the cell unchanged (a cursor whose start exceeds its
    // end draws nothing), so the cell is redrawn under both phases before this candidate is
    // accepted.
    if (cursorOnScreen && CursorOf(adapter, phase) != CursorOf(adapter, other) &&
        looksDifferent(other, cursorColumn, cursorRow)) {
      return candidate;
    }
    if (adapter.BlinkEnabled() && other.blinkOff != phase.blinkOff) {
      for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < Adapter::kColumns; ++column) {
          if ((adapter.AttrAt(column, row) & 0x80) && looksDifferent(other, column, row)) return candidate;
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace appgen
