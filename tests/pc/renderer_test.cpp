#include "pc/renderer.h"

#include <gtest/gtest.h>

#include "display/video.h"
#include "pc/pc.h"

namespace appgen {
namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0xAA0000;

class Renderer : public ::testing::Test {
 protected:
  NoHost host;
  Pc pc{host};
  Frame frame;

  void Render(std::int64_t frameNumber = 0) { RenderFrame(pc.adapter, frameNumber, frame); }
  std::uint32_t CellPixel(int column, int row, int dot, int line) const {
    return frame.At(column * 9 + dot, row * pc.adapter.CellHeight() + line);
  }
};

TEST_F(Renderer, TextColoursComeThroughThePaletteScaledToEightBits) {
  EXPECT_EQ(TextColour(pc.adapter, 6), 0xAA5500u);
  EXPECT_EQ(TextColour(pc.adapter, 8), 0x555555u);
  EXPECT_EQ(TextColour(pc.adapter, 15), kWhite);
  EXPECT_EQ(Scale6To8(0x2A), 0xAA);
  EXPECT_EQ(Scale6To8(0x15), 0x55);
}

TEST_F(Renderer, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
  SetCursorShape(pc, 7, 0);
  pc.adapter.PutCell(0, 0, 0xC4, 0x0F);  // horizontal line
  pc.adapter.PutCell(1, 0, 0xDB, 0x0F);  // full block
  pc.adapter.PutCell(2, 0, 0xB1, 0x0F);  // shade: outside C0h-DFh
  Render();
  EXPECT_EQ(frame.width, 720);
  EXPECT_EQ(frame.height, 400);
  for (int line = 0; line < 16; ++line) {
    EXPECT_EQ(CellPixel(0, 0, 8, line), CellPixel(0, 0, 7, line)) << line;
    EXPECT_EQ(CellPixel(1, 0, 8, line), kWhite) << line;
    EXPECT_EQ(CellPixel(2, 0, 8, line), kBlack) << line;
  }
}

TEST_F(Renderer, BlinkingCellsShowTheirBackgroundInTheOffPhase) {
  SetCursorShape(pc, 7, 0);
  pc.adapter.PutCell(0, 0, 0xDB, 0xCF);  // blinking white on red
  Render(0);
  EXPECT_EQ(CellPixel(0, 0, 3, 5), kWhite);
  Render(16);
  EXPECT_EQ(CellPixel(0, 0, 3, 5), kRed);
  Render(32);
  EXPECT_EQ(CellPixel(0, 0, 3, 5), kWhite);
}

TEST_F(Renderer, CursorBlinksOnItsLinesInTheCellsForeground) {
  pc.adapter.PutCell(4, 2, ' ', 0x0E);
  SetCursorPosition(pc, 4, 2, 0);
  SetCursorShape(pc, 6, 7);
  Render(0);
  EXPECT_EQ(CellPixel(4, 2, 0, 12), kBlack);
  EXPECT_EQ(CellPixel(4, 2, 0, 13), 0xFFFF55u);
  EXPECT_EQ(CellPixel(4, 2, 8, 14), 0xFFFF55u);
  Render(8);
  EXPECT_EQ(CellPixel(4, 2, 0, 13), kBlack);
}

TEST_F(Renderer, GlyphComesFromTheBlockTheAttributeSelects) {
  SetCursorShape(pc, 7, 0);
  std::array<std::uint8_t, 4096> solid{};
  solid.fill(0xFF);
  LoadUserFont(pc, solid, 1);
  SetFontBlocks(pc, 1, 0);
  pc.adapter.PutCell(0, 0, ' ', 0x07);  // normal: block 1, every pixel set
  pc.adapter.PutCell(1, 0, ' ', 0x0F);  // bright: block 0, the BIOS blank
  Render();
  EXPECT_EQ(CellPixel(0, 0, 0, 0), 0xAAAAAAu);
  EXPECT_EQ(CellPixel(1, 0, 0, 0), kBlack);
}

TEST_F(Renderer, GraphicsModeDoublesEachPixel) {
  SetVideoMode(pc, 0x13);
  pc.OutPort(0x3C8, 200);
  for (int v : {63, 32, 0}) pc.OutPort(0x3C9, static_cast<std::uint8_t>(v));
  pc.adapter.GraphicsMemory()[199 * 320 + 319] = 200;
  Render();
  ASSERT_EQ(frame.width, 640);
  EXPECT_EQ(frame.At(639, 399), 0xFF8200u);
  EXPECT_EQ(frame.At(638, 398), 0xFF8200u);
  EXPECT_EQ(frame.At(637, 399), kBlack);
}

TEST_F(Renderer, FiftyRowModeUsesEightLineCells) {
  SetCursorShape(pc, 7, 0);
  Load8x8Font(pc);
  pc.adapter.PutCell(0, 49, 0xDB, 0x0C);
  Render();
  EXPECT_EQ(CellPixel(0, 49, 0, 7), 0xFF5555u);
  EXPECT_EQ(frame.At(0, 399), 0xFF5555u);
}

}  // namespace
}  // namespace appgen
