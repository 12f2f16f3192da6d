#include "pc/bios.h"

#include <algorithm>
#include <span>

#include "pc/bios_fonts.h"
#include "pc/pc.h"

namespace appgen {

namespace {

// Cursor emulation of the VGA BIOS: CGA-style lines 0-7 scaled to the cell height,
// so (6,7) is lines 13-14 of a 16-line cell and 6-7 of an 8-line cell.
std::uint8_t EmulatedCursorLine(std::uint8_t line, int cellHeight) {
  if (cellHeight <= 8 || line > 7) return line;
  if (line >= 6) return static_cast<std::uint8_t>(cellHeight - 8 + line - 1);
  return static_cast<std::uint8_t>(line * cellHeight / 8);
}

void ApplyCursorShape(Adapter& adapter, std::uint8_t start, std::uint8_t end) {
  const bool disabled = (start & 0x20) != 0 || (start & 0x1F) > (end & 0x1F);
  std::uint8_t startLine = EmulatedCursorLine(start & 0x1F, adapter.CellHeight());
  const std::uint8_t endLine = EmulatedCursorLine(end & 0x1F, adapter.CellHeight());
  if (disabled) startLine |= 0x20;
  adapter.SetCursorRegisters(startLine, endLine);
}

void LoadFontIntoBlock(Adapter& adapter, std::span<const std::uint8_t> font, int block,
                       int first, int count, int height) {
  for (int i = 0; i < count && first + i < 256; ++i) {
    auto glyph = adapter.Glyph(block & 7, first + i);
    std::fill(glyph.begin(), glyph.end(), std::uint8_t{0});
    const std::size_t from = static_cast<std::size_t>(i * height);
    if (from >= font.size()) break;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(height), font.size() - from);
    std::copy_n(font.begin() + static_cast<std::ptrdiff_t>(from), n, glyph.begin());
  }
}

// Scrolls the window (left, top)-(right, bottom) by `lines` rows; up when `up`.
// Rows are 80-column rows of memory whether or not the screen shows them.
void ScrollWindow(Adapter& adapter, bool up, int lines, std::uint8_t attribute, int left, int top,
                  int right, int bottom) {
  constexpr int kMemoryRows = static_cast<int>(Adapter::kTextMemorySize / Adapter::kRowBytes);
  right = std::min(right, Adapter::kColumns - 1);
  bottom = std::min(bottom, kMemoryRows - 1);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines >= height) lines = height;
  // Every row up to kMemoryRows lies whole in the text memory: a row's part of the window
  // moves as one block of bytes.
  const std::span<std::uint8_t> memory = adapter.TextMemory();
  const auto rowPart = [&](int row) {
    return memory.data() + static_cast<std::size_t>(row * Adapter::kRowBytes + left * 2);
  };
  const auto copyRow = [&](int from, int to) {
    std::copy_n(rowPart(from), static_cast<std::size_t>(right - left + 1) * 2, rowPart(to));
  };
  const auto blankRow = [&](int row) {
    for (int c = left; c <= right; ++c) adapter.PutCell(c, row, 0x20, attribute);
  };
  if (up) {
    for (int row = top; row <= bottom - lines; ++row) copyRow(row + lines, row);
    for (int row = bottom - lines + 1; row <= bottom; ++row) blankRow(row);
  } else {
    for (int row = bottom; row >= top + lines; --row) copyRow(row - lines, row);
    for (int row = top; row < top + lines; ++row) blankRow(row);
  }
}

void VideoService(Pc& pc, Registers& regs) {
  Adapter& adapter = pc.adapter;
  switch (regs.ah()) {
    case 0x00:  // set video mode
      adapter.SetMode(static_cast<VideoMode>(regs.al() & 0x7F));
      break;
    case 0x01:  // set cursor shape
      ApplyCursorShape(adapter, regs.ch(), regs.cl());
      break;
    case 0x02:  // set cursor position (page 0 is the only page shown)
      if (regs.bh() == 0) adapter.SetCursorPosition(regs.dl(), regs.dh());
      break;
    case 0x03:  // read cursor position and shape
      regs.dx = Registers::Pair(static_cast<std::uint8_t>(adapter.CursorRow()),
                                static_cast<std::uint8_t>(adapter.CursorColumn()));
      regs.cx = Registers::Pair(adapter.CursorStartRegister(), adapter.CursorEndRegister());
      break;
    case 0x06:
    case 0x07:  // scroll window up / down
      ScrollWindow(adapter, regs.ah() == 0x06, regs.al(), regs.bh(), regs.cl(), regs.ch(), regs.dl(),
                   regs.dh());
      break;
    case 0x11:  // character generator
      switch (regs.al()) {
        case 0x00:
        case 0x10:  // load user font
          LoadFontIntoBlock(adapter, regs.esbp, regs.bl(), regs.dx, regs.cx, regs.bh());
          break;
        case 0x03:  // character map select
          adapter.SetMapSelect(regs.bl());
          break;
        case 0x12:  // load the 8x8 font: 50 rows in the 400-line modes
          LoadFontIntoBlock(adapter, kBiosFont8x8, regs.bl(), 0, 256, 8);
          adapter.SetTextGeometry(50, 8);
          ApplyCursorShape(adapter, 6, 7);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void KeyboardService(Pc& pc, Registers& regs) {
  switch (regs.ah()) {
    case 0x00: {  // wait for a key and take it
      const KeyPress key = pc.WaitForKey();
      regs.ax = key.Word();
      break;
    }
    case 0x01: {  // is a key waiting? ZF clear and AX = the key if so
      const bool waiting = pc.TestForKey();
      regs.zeroFlag = !waiting;
      if (waiting) regs.ax = pc.keyboard.Peek()->Word();
      break;
    }
    default:
      break;
  }
}

}  // namespace

void Interrupt(Pc& pc, std::uint8_t number, Registers& regs) {
  if (number == 0x10) VideoService(pc, regs);
  if (number == 0x16) KeyboardService(pc, regs);
}

}  // namespace appgen
