#include "pc/renderer.h"

namespace appgen {

namespace {

constexpr int kCellWidth = 9;
constexpr int kTextWidth = 720;
constexpr int kScanLines = 400;
constexpr std::int64_t kBlinkFrames = 16;   // attribute blink: 16 frames on, 16 off
constexpr std::int64_t kCursorFrames = 8;   // cursor blink: 8 on, 8 off

void RenderText(const Adapter& adapter, std::int64_t frame, Frame& out) {
  out.width = kTextWidth;
  out.height = kScanLines;
  out.pixels.assign(static_cast<std::size_t>(kTextWidth * kScanLines), 0);
  const int cellHeight = adapter.CellHeight();
  const int rows = std::min(adapter.Rows(), kScanLines / cellHeight);
  const bool blinkOff = (frame / kBlinkFrames) % 2 == 1;
  const bool cursorOn = (frame / kCursorFrames) % 2 == 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < Adapter::kColumns; ++column) {
      const std::uint8_t character = adapter.CharAt(column, row);
      const std::uint8_t attribute = adapter.AttrAt(column, row);
      int foreground = attribute & 0x0F;
      int background = adapter.BlinkEnabled() ? (attribute >> 4) & 0x07 : attribute >> 4;
      if (adapter.BlinkEnabled() && (attribute & 0x80) && blinkOff) foreground = background;
      const std::uint32_t fg = TextColour(adapter, foreground);
      const std::uint32_t bg = TextColour(adapter, background);
      const auto glyph = adapter.Glyph(adapter.BlockForAttribute(attribute), character);
      const bool ninthRepeats = adapter.LineGraphics() && character >= 0xC0 && character <= 0xDF;
      const bool cursorHere = cursorOn && adapter.CursorVisible() && adapter.CursorColumn() == column &&
                              adapter.CursorRow() == row;
      for (int line = 0; line < cellHeight; ++line) {
        const std::uint8_t bits = glyph[static_cast<std::size_t>(line)];
        const bool cursorLine = cursorHere && line >= (adapter.CursorStartRegister() & 0x1F) &&
                                line <= (adapter.CursorEndRegister() & 0x1F);
        std::uint32_t* pixel =
            &out.pixels[static_cast<std::size_t>((row * cellHeight + line) * kTextWidth + column * kCellWidth)];
        for (int dot = 0; dot < 8; ++dot) pixel[dot] = (cursorLine || (bits & (0x80 >> dot))) ? fg : bg;
        pixel[8] = (cursorLine || (ninthRepeats && (bits & 0x01))) ? fg : bg;
      }
    }
  }
}

void RenderGraphics(const Adapter& adapter, Frame& out) {
  out.width = 640;
  out.height = 400;
  out.pixels.resize(640 * 400);
  std::array<std::uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = DacColour(adapter, i);
  const auto memory = adapter.GraphicsMemory();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint32_t colour = colours[memory[static_cast<std::size_t>(y * 320 + x)]];
      const std::size_t at = static_cast<std::size_t>(y * 2 * 640 + x * 2);
      out.pixels[at] = out.pixels[at + 1] = out.pixels[at + 640] = out.pixels[at + 641] = colour;
    }
  }
}

}  // namespace

std::uint32_t DacColour(const Adapter& adapter, int entry) {
  return static_cast<std::uint32_t>(Scale6To8(adapter.DacComponent(entry, 0))) << 16 |
         static_cast<std::uint32_t>(Scale6To8(adapter.DacComponent(entry, 1))) << 8 |
         Scale6To8(adapter.DacComponent(entry, 2));
}

std::uint32_t TextColour(const Adapter& adapter, int colour) {
  return DacColour(adapter, adapter.PaletteRegister(colour) & 0x3F);
}

void RenderFrame(const Adapter& adapter, std::int64_t frame, Frame& out) {
  if (adapter.IsGraphicsMode()) {
    RenderGraphics(adapter, out);
  } else {
    RenderText(adapter, frame, out);
  }
}

}  // namespace appgen
