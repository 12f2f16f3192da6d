/*
 * Checks the emulated display adapter's colour table, font block selection and mode set. The
 * colour table takes an index write, then data writes that step through red, green and blue before
 * moving to the next entry. A mode set must reset the text, the font, the map select, the cursor
 * and the geometry. Each mode brings its own default colour table.
 */
#include "pc/adapter.h"

#include <gtest/gtest.h>

#include "pc/bios_fonts.h"

namespace appgen {
namespace {

TEST(Adapter, ColourTablePortsStepThroughComponentsAndWrapAfterEntry255) {
  Adapter adapter;
  // Starting at 254, the nine writes fill entries 254 and 255, then wrap to fill entry 0.
  adapter.WriteDacIndex(254);
  for (int value : {1, 2, 3, 4, 5, 6, 0xFF, 0x40, 0x7F}) adapter.WriteDacData(static_cast<std::uint8_t>(value));
  EXPECT_EQ(adapter.DacComponent(254, 0), 1);
  EXPECT_EQ(adapter.DacComponent(254, 2), 3);
  EXPECT_EQ(adapter.DacComponent(255, 1), 5);
  // After entry 255 the index wraps to 0; only the low 6 bits are kept.
  EXPECT_EQ(adapter.DacComponent(0, 0), 0x3F);
  // 0xFF and 0x7F both keep 0x3F in their low six bits, while 0x40 has no low bits set and gives
  // 0.
  EXPECT_EQ(adapter.DacComponent(0, 1), 0x00);
  EXPECT_EQ(adapter.DacComponent(0, 2), 0x3F);
}

// Writing the index resets the component step, so the second data write replaces red of entry 7
// instead of filling green.
TEST(Adapter, WritingTheIndexRestartsAtTheRedComponent) {
  Adapter adapter;
  adapter.WriteDacIndex(7);
  adapter.WriteDacData(10);
  adapter.WriteDacIndex(7);
  adapter.WriteDacData(20);
  EXPECT_EQ(adapter.DacComponent(7, 0), 20);
}

TEST(Adapter, MapSelectChoosesTheBlockByAttributeBit3) {
  struct Case {
    std::uint8_t mapSelect;
    int normalBlock;
    int brightBlock;
  };
  // Attribute 0x07 has bit 3 clear; 0x0F and 0x78 have it set. Bits 0-1 plus bit 4 give the normal
  // block, and bits 2-3 plus bit 5 give the bright block. For example, 0x0E gives normal 2 and
  // bright 3, 0x10 gives normal 4, and 0x3F gives 7 for both.
  for (const Case& c : {Case{0x00, 0, 0}, Case{0x04, 0, 1}, Case{0x01, 1, 0}, Case{0x0E, 2, 3},
                        Case{0x10, 4, 0}, Case{0x20, 0, 4}, Case{0x3F, 7, 7}}) {
    Adapter adapter;
    adapter.SetMapSelect(c.mapSelect);
    EXPECT_EQ(adapter.BlockForAttribute(0x07), c.normalBlock) << int{c.mapSelect};
    EXPECT_EQ(adapter.BlockForAttribute(0x0F), c.brightBlock) << int{c.mapSelect};
    EXPECT_EQ(adapter.BlockForAttribute(0x78), c.brightBlock) << int{c.mapSelect};
  }
}

TEST(Adapter, ModeSetClearsTextAndRestoresFontMapAndCursor) {
  Adapter adapter;
  // Every piece is changed first, so each expectation below shows that the mode set restored it.
  adapter.PutCell(5, 30, 'X', 0x4E);
  adapter.Glyph(0, 'A')[0] = 0x55;
  adapter.SetMapSelect(0x04);
  adapter.SetCursorRegisters(0x20, 0);
  adapter.SetCursorPosition(10, 10);
  adapter.SetTextGeometry(50, 8);

  adapter.SetMode(VideoMode::Text80);

  EXPECT_EQ(adapter.CharAt(5, 30), 0x20);
  EXPECT_EQ(adapter.AttrAt(5, 30), 0x07);
  // The glyph comes back from the 8x16 BIOS font, which has 16 bytes per character.
  EXPECT_EQ(adapter.Glyph(0, 'A')[0], kBiosFont8x16['A' * 16]);
  EXPECT_EQ(adapter.MapSelect(), 0);
  EXPECT_TRUE(adapter.CursorVisible());
  EXPECT_EQ(adapter.CursorStartRegister(), 13);
  EXPECT_EQ(adapter.CursorEndRegister(), 14);
  EXPECT_EQ(adapter.CursorColumn(), 0);
  EXPECT_EQ(adapter.Rows(), 25);
  EXPECT_EQ(adapter.CellHeight(), 16);
}

// A fresh adapter already holds the text table. Palette register 6 points at DAC entry 0x14 and
// register 8 at 0x38.
TEST(Adapter, TextModeColourTableHoldsTheSixteenTextColours) {
  Adapter adapter;
  // Brown is DAC entry 14h; dark grey 38h; white 3Fh.
  EXPECT_EQ(adapter.DacComponent(0x14, 0), 0x2A);
  EXPECT_EQ(adapter.DacComponent(0x14, 1), 0x15);
  EXPECT_EQ(adapter.DacComponent(0x14, 2), 0x00);
  EXPECT_EQ(adapter.DacComponent(0x38, 0), 0x15);
  EXPECT_EQ(adapter.DacComponent(0x3F, 2), 0x3F);
  EXPECT_EQ(adapter.PaletteRegister(6), 0x14);
  EXPECT_EQ(adapter.PaletteRegister(8), 0x38);
}

TEST(Adapter, GraphicsModeColourTableHasTheGreyRampAndHueWheels) {
  Adapter adapter;
  // In the 256-colour mode, entries 16-31 form the grey ramp, with 17 at 0x05 and 31 at full
  // brightness; entry 32 starts the first hue wheel.
  adapter.SetMode(VideoMode::Graphics256);
  EXPECT_EQ(adapter.DacComponent(31, 0), 0x3F);
  EXPECT_EQ(adapter.DacComponent(17, 1), 0x05);
  EXPECT_EQ(adapter.DacComponent(32, 2), 0x3F);  // first wheel starts at blue
  EXPECT_EQ(adapter.DacComponent(40, 0), 0x3F);  // ... and reaches red
  EXPECT_EQ(adapter.DacComponent(255, 0), 0x00);
}

}  // namespace
}  // namespace appgen
