#include "pc/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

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


// UpdateFrame against the whole picture: after an update the picture is exactly the
// renderer's whole picture of the new state, every pixel that changed lies in a damaged
// area, and the areas are the ones expected.
class Damaged : public ::testing::Test {
 protected:
  Damaged() {
    SetCursorPosition(pc, 10, 5, 0);
    SetCursorShape(pc, 0x20, 0);  // hidden unless a case shows it
    for (int column = 0; column < 80; ++column) pc.adapter.PutCell(column, 3, static_cast<std::uint8_t>('a' + column % 26), 0x1E);
  }

  Damage Update(std::int64_t beforeFrame, std::int64_t frame) {
    Frame picture;
    RenderFrame(before, beforeFrame, picture);
    const Frame old = picture;
    const Damage damage = UpdateFrame(before, beforeFrame, pc.adapter, frame, picture);
    Frame whole;
    RenderFrame(pc.adapter, frame, whole);
    EXPECT_EQ(picture.width, whole.width);
    EXPECT_TRUE(picture.pixels == whole.pixels) << "the update differs from the whole picture";
    if (!damage.all && old.width == whole.width) {
      for (int y = 0; y < whole.height; ++y) {
        for (int x = 0; x < whole.width; ++x) {
          if (old.At(x, y) == whole.At(x, y)) continue;
          const bool covered = std::any_of(damage.areas.begin(), damage.areas.end(), [&](const PictureArea& a) {
            return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
          });
          EXPECT_TRUE(covered) << "pixel " << x << "," << y << " changed outside the damage";
          if (!covered) return damage;
        }
      }
    }
    return damage;
  }
  void Remember() { std::memcpy(static_cast<void*>(&before), &pc.adapter, sizeof(Adapter)); }

  NoHost host;
  Pc pc{host};
  Adapter before;
};

TEST_F(Damaged, TextChangesDamageOnlyTheirCells) {
  Remember();
  EXPECT_TRUE(Update(0, 0).None());
  EXPECT_TRUE(Update(0, 8).None());  // the cursor is hidden and nothing blinks

  pc.adapter.PutCell(7, 2, 'x', 0x07);
  EXPECT_EQ(Update(0, 0).areas, (std::vector<PictureArea>{{63, 32, 9, 16}}));
  pc.adapter.PutCell(7, 2, ' ', 0x07);  // written again as it was: nothing to show
  EXPECT_TRUE(Update(0, 0).None());

  // The marquee's step: one row moves left, another right.
  Remember();
  for (int column = 0; column < 79; ++column) {
    pc.adapter.PutCell(column, 3, pc.adapter.CharAt(column + 1, 3), 0x1E);
    pc.adapter.PutCell(79 - column, 20, before.CharAt(78 - column, 3), 0x1E);
  }
  EXPECT_EQ(Update(0, 1).areas, (std::vector<PictureArea>{{0, 48, 711, 16}, {9, 320, 711, 16}}));
}

TEST_F(Damaged, CursorAndBlinkPhasesDamageOnlyTheCellsTheyTurn) {
  pc.adapter.PutCell(10, 5, ' ', 0x07);
  SetCursorShape(pc, 13, 14);
  Remember();
  EXPECT_EQ(Update(7, 8).areas, (std::vector<PictureArea>{{90, 80, 9, 16}}));
  EXPECT_TRUE(Update(8, 15).None());

  SetCursorPosition(pc, 12, 6, 0);  // moved: the old cell and the new one
  EXPECT_EQ(Update(0, 0).areas, (std::vector<PictureArea>{{90, 80, 9, 16}, {108, 96, 9, 16}}));

  SetCursorShape(pc, 0x20, 0);
  pc.adapter.PutCell(40, 24, 'B', 0x8F);  // blinking
  pc.adapter.PutCell(41, 24, ' ', 0x80);  // blinking, but black on black
  Remember();
  EXPECT_EQ(Update(8, 16).areas, (std::vector<PictureArea>{{360, 384, 9, 16}}));
  EXPECT_TRUE(Update(8, 9).None());
}

TEST_F(Damaged, NewColoursFontOrModeDamageAll) {
  Remember();
  pc.OutPort(0x3C8, 1);
  pc.OutPort(0x3C9, 0x3F);
  EXPECT_TRUE(Update(0, 0).all);

  Remember();
  SetVideoMode(pc, 0x13);
  EXPECT_TRUE(Update(0, 0).all);
}

TEST_F(Damaged, PictureModeDamagesChangedLinesOrAllForNewColours) {
  SetVideoMode(pc, 0x13);
  Remember();
  pc.adapter.GraphicsMemory()[10 * 320 + 5] = 40;
  pc.adapter.GraphicsMemory()[11 * 320 + 300] = 41;
  pc.adapter.GraphicsMemory()[199 * 320] = 42;
  EXPECT_EQ(Update(0, 0).areas, (std::vector<PictureArea>{{0, 20, 640, 4}, {0, 398, 640, 2}}));

  Remember();
  pc.OutPort(0x3C8, 16);  // black in the grey ramp
  pc.OutPort(0x3C9, 0x3F);
  EXPECT_TRUE(Update(0, 1).all);
}

// When a screen that waits for a key next looks different.
class WaitingScreen : public ::testing::Test {
 protected:
  WaitingScreen() {
    adapter.SetMode(VideoMode::Text80);
    adapter.SetCursorPosition(10, 5);
    HideCursor();
  }
  void ShowCursor() { adapter.SetCursorRegisters(13, 14); }
  void HideCursor() { adapter.SetCursorRegisters(0x20, 0); }
  std::optional<std::int64_t> NextChange(std::int64_t frame) { return NextPictureChange(adapter, frame); }

  Adapter adapter;
};

TEST_F(WaitingScreen, ChangesWhenTheCursorBlinks) {
  adapter.PutCell(10, 5, ' ', 0x07);
  ShowCursor();
  EXPECT_EQ(NextChange(3), 8);  // cursor on in frames 0-7, off in 8-15
  EXPECT_EQ(NextChange(8), 16);
  EXPECT_EQ(NextChange(31), 32);
}

TEST_F(WaitingScreen, ChangesWhenACharacterBlinks) {
  adapter.PutCell(0, 0, 'A', 0x87);  // blinking light grey on black
  EXPECT_EQ(NextChange(3), 16);      // the cursor is hidden: frame 8 looks like frame 3
  EXPECT_EQ(NextChange(20), 32);
}

TEST_F(WaitingScreen, NeverChangesWhenNothingVisibleBlinks) {
  EXPECT_EQ(NextChange(3), std::nullopt);  // cursor hidden, nothing blinks
  adapter.PutCell(0, 0, 'A', 0x80);        // blinks, but black on black
  EXPECT_EQ(NextChange(3), std::nullopt);
  adapter.PutCell(10, 5, 0xDB, 0x07);  // the cursor over a full block draws nothing new
  ShowCursor();
  EXPECT_EQ(NextChange(3), std::nullopt);
}

TEST_F(WaitingScreen, NeverChangesInTheGraphicsMode) {
  adapter.SetMode(VideoMode::Graphics256);
  EXPECT_EQ(NextChange(3), std::nullopt);
}

}  // namespace
}  // namespace appgen
