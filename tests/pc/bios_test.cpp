/*
 * Exercises the emulated PC's BIOS services against its adapter and keyboard: window scrolling in
 * both directions, cursor shape scaling, mode sets, the 8x8 font and user fonts with block
 * pairing, and the keyboard interrupt's test-then-read behaviour. The fixture gives each test a
 * fresh Pc on a NoHost.
 */
#include "pc/bios.h"

#include <gtest/gtest.h>

#include "display/video.h"
#include "pc/bios_fonts.h"
#include "pc/pc.h"

namespace appgen {
namespace {

class Bios : public ::testing::Test {
 protected:
  NoHost host;
  Pc pc{host};

  // Fills all 80 columns of each row with a letter chosen by row modulo 26 and attribute 0x1F, so
  // a cell's letter shows which row it came from. Rows up to 49 reach past the 25 shown.
  void FillRows(int first, int last) {
    for (int row = first; row <= last; ++row) {
      for (int column = 0; column < 80; ++column) {
        pc.adapter.PutCell(column, row, static_cast<std::uint8_t>('A' + row % 26), 0x1F);
      }
    }
  }
};

TEST_F(Bios, ScrollUpMovesTheWindowAndBlanksTheOpenedRows) {
  FillRows(0, 49);
  // As the expectations trace it, a one-line scroll of columns 0-79, rows 17-45, moves row 18 up
  // to row 17 and blanks row 45 with attribute 0x08.
  ScrollWindowUp(pc, 1, 0x08, 0, 17, 79, 45);
  EXPECT_EQ(pc.adapter.CharAt(0, 17), 'A' + 18);
  EXPECT_EQ(pc.adapter.CharAt(79, 44), 'A' + 45 % 26);
  EXPECT_EQ(pc.adapter.CharAt(0, 45), ' ');
  EXPECT_EQ(pc.adapter.AttrAt(0, 45), 0x08);
  EXPECT_EQ(pc.adapter.CharAt(0, 46), 'A' + 46 % 26);  // outside the window
  EXPECT_EQ(pc.adapter.CharAt(0, 16), 'A' + 16);
}

TEST_F(Bios, ScrollDownOpensRowsAtTheTop) {
  FillRows(0, 49);
  ScrollWindowDown(pc, 1, 0x08, 0, 17, 79, 45);
  EXPECT_EQ(pc.adapter.CharAt(0, 17), ' ');
  EXPECT_EQ(pc.adapter.CharAt(0, 18), 'A' + 17);
  EXPECT_EQ(pc.adapter.CharAt(0, 45), 'A' + 44 % 26);
}

TEST_F(Bios, ScrollReachesRowsBelowTheTwentyFiveShown) {
  // While the screen has 25 rows, rows 25-43 are further rows of text memory.
  FillRows(0, 49);
  // 26 lines in the 44-row window 0-43: row 26 lands on row 0, row 43 on row 17, and rows 18-43
  // are blanked.
  ScrollWindowUp(pc, 26, 0x08, 0, 0, 79, 43);
  EXPECT_EQ(pc.adapter.CharAt(0, 0), 'A' + 26 % 26);
  EXPECT_EQ(pc.adapter.CharAt(0, 17), 'A' + 43 % 26);
  for (int row = 18; row <= 43; ++row) EXPECT_EQ(pc.adapter.CharAt(3, row), ' ') << row;
  EXPECT_EQ(pc.adapter.CharAt(0, 44), 'A' + 44 % 26);
}

TEST_F(Bios, ScrollOfTheWindowHeightOrZeroLinesBlanksIt) {
  // The window is 29 rows (17-45). A count of 29, any larger count and 0 all blank the whole of
  // it; 255 is passed as one byte.
  for (int count : {0, 29, 31, 255}) {
    const auto lines = static_cast<std::uint8_t>(count);
    FillRows(0, 49);
    ScrollWindowUp(pc, lines, 0x08, 0, 17, 79, 45);
    for (int row = 17; row <= 45; ++row) EXPECT_EQ(pc.adapter.CharAt(40, row), ' ') << int{lines};
    EXPECT_EQ(pc.adapter.CharAt(40, 16), 'A' + 16);
  }
}

TEST_F(Bios, CursorShapeIsScaledToTheCellHeight) {
  SetCursorShape(pc, 6, 7);
  EXPECT_TRUE(pc.adapter.CursorVisible());
  EXPECT_EQ(pc.adapter.CursorStartRegister(), 13);
  EXPECT_EQ(pc.adapter.CursorEndRegister(), 14);
  SetCursorShape(pc, 7, 0);
  EXPECT_FALSE(pc.adapter.CursorVisible());
  Load8x8Font(pc);
  SetCursorShape(pc, 6, 7);
  EXPECT_EQ(pc.adapter.CursorStartRegister(), 6);
  EXPECT_EQ(pc.adapter.CursorEndRegister(), 7);
}

TEST_F(Bios, ModeSetShowsTheNormalCursorAgain) {
  // The hidden cursor does not outlast a switch to mode 0x13 and back to 0x02.
  SetCursorShape(pc, 7, 0);
  SetVideoMode(pc, 0x13);
  SetVideoMode(pc, 0x02);
  EXPECT_TRUE(pc.adapter.CursorVisible());
}

TEST_F(Bios, Load8x8FontGivesFiftyRowsFromTheBiosFont) {
  Load8x8Font(pc);
  EXPECT_EQ(pc.adapter.Rows(), 50);
  EXPECT_EQ(pc.adapter.CellHeight(), 8);
  for (int line = 0; line < 8; ++line) {
    // The BIOS 8x8 font has 8 bytes per character.
    EXPECT_EQ(pc.adapter.Glyph(0, 'W')[static_cast<std::size_t>(line)], kBiosFont8x8['W' * 8 + line]);
  }
  SetVideoMode(pc, 0x03);
  EXPECT_EQ(pc.adapter.Rows(), 25);
}

TEST_F(Bios, UserFontsGoIntoTheirBlocksAndMapSelectPairsThem) {
  std::array<std::uint8_t, 4096> font{};
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i / 16);
  LoadUserFont(pc, font, 1);
  // Normal attributes now draw from block 1 and bright ones from block 0.
  SetFontBlocks(pc, 1, 0);
  EXPECT_EQ(pc.adapter.Glyph(1, 0x41)[15], 0x41);
  EXPECT_EQ(pc.adapter.Glyph(1, 0x41)[16], 0x00);  // lines past 16 stay empty
  EXPECT_EQ(pc.adapter.BlockForAttribute(0x07), 1);
  EXPECT_EQ(pc.adapter.BlockForAttribute(0x0F), 0);
}

TEST_F(Bios, KeyboardTestLeavesTheKeyAndReadTakesIt) {
  pc.keyboard.Press({0x1E, 'a'});
  Registers test;
  // AH=1 tests for a key. The zero flag is clear and AX holds scan code 0x1E and 'a', but the key
  // stays queued. Once ReadScanCode has taken it, the zero flag is set.
  test.ax = 0x0100;
  Interrupt(pc, 0x16, test);
  EXPECT_FALSE(test.zeroFlag);
  EXPECT_EQ(test.ax, 0x1E61);
  EXPECT_EQ(pc.keyboard.Count(), 1u);
  EXPECT_EQ(ReadScanCode(pc), 0x1E);
  EXPECT_TRUE(pc.keyboard.Empty());
  test.ax = 0x0100;
  Interrupt(pc, 0x16, test);
  EXPECT_TRUE(test.zeroFlag);
}

}  // namespace
}  // namespace appgen
