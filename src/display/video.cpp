/*
 * Each service fills a Registers record, with Pair giving a register's high byte and then its low
 * byte, and issues the interrupt through the Pc.
 */
#include "display/video.h"

#include "pc/bios.h"
#include "pc/pc.h"

namespace appgen {

void SetVideoMode(Pc& pc, std::uint8_t mode) {
  Registers regs;
  // AH=00h, AL=mode.
  regs.ax = Registers::Pair(0x00, mode);
  Interrupt(pc, 0x10, regs);
}

void SetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end) {
  Registers regs;
  regs.ax = Registers::Pair(0x01, 0);
  regs.cx = Registers::Pair(start, end);
  Interrupt(pc, 0x10, regs);
}

void SetCursorPosition(Pc& pc, std::uint8_t column, std::uint8_t row, std::uint8_t page) {
  Registers regs;
  regs.ax = Registers::Pair(0x02, 0);
  // DH holds the row and DL the column; BH below holds the page.
  regs.dx = Registers::Pair(row, column);
  regs.bx = Registers::Pair(page, 0);
  Interrupt(pc, 0x10, regs);
}

namespace {

void ScrollWindow(Pc& pc, std::uint8_t function, std::uint8_t lines, std::uint8_t attribute,
                  std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
  Registers regs;
  // AH is the function and AL the line count; BH is the attribute that fills the lines left empty.
  // CH/CL hold the top-left corner and DH/DL the bottom-right one.
  regs.ax = Registers::Pair(function, lines);
  regs.bx = Registers::Pair(attribute, 0);
  regs.cx = Registers::Pair(top, left);
  regs.dx = Registers::Pair(bottom, right);
  Interrupt(pc, 0x10, regs);
}

}  // namespace

void ScrollWindowUp(Pc& pc, std::uint8_t lines, std::uint8_t attribute, std::uint8_t left,
                    std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
  ScrollWindow(pc, 0x06, lines, attribute, left, top, right, bottom);
}

void ScrollWindowDown(Pc& pc, std::uint8_t lines, std::uint8_t attribute, std::uint8_t left,
                      std::uint8_t top, std::uint8_t right, std::uint8_t bottom) {
  ScrollWindow(pc, 0x07, lines, attribute, left, top, right, bottom);
}

void LoadUserFont(Pc& pc, std::span<const std::uint8_t> font, std::uint8_t block) {
  Registers regs;
  regs.ax = 0x1100;
  // ES:BP points at the glyphs, CX is the glyph count and DX the first character.
  regs.esbp = font;
  regs.cx = 256;
  regs.dx = 0;
  // BH is the 16 bytes per glyph and BL the target block.
  regs.bx = Registers::Pair(16, block);
  Interrupt(pc, 0x10, regs);
}

void SetFontBlocks(Pc& pc, std::uint8_t normalBlock, std::uint8_t brightBlock) {
  Registers regs;
  regs.ax = 0x1103;
  // Example: blocks (1, 0) give BL=01h.
  regs.bx = static_cast<std::uint8_t>(normalBlock | brightBlock * 4);
  Interrupt(pc, 0x10, regs);
}

void Load8x8Font(Pc& pc) {
  Registers regs;
  regs.ax = 0x1112;
  regs.bx = 0;
  Interrupt(pc, 0x10, regs);
}

std::uint8_t ReadScanCode(Pc& pc) {
  Registers regs;
  regs.ax = 0x0000;
  Interrupt(pc, 0x16, regs);
  return regs.ah();
}

void WaitRetrace(Pc& pc) {
  // Waits out any retrace already under way, so that the return marks the start of a retrace, not
  // its middle.
  while (pc.InPort(0x3DA) & 0x08) {
  }
  while (!(pc.InPort(0x3DA) & 0x08)) {
  }
}

}  // namespace appgen
