/*
 * Tests loading a pair of 8x16 fonts from broadway.fnt and computer.fnt, so bright characters show
 * one face and normal ones the other. Each test runs in a temporary folder holding copies of the
 * data files, comparing glyphs as rendered with rows read from the files and from the BIOS font.
 * Further tests check that a mode set brings back the BIOS font, that the line-drawing glyphs
 * match the BIOS ones, and how short or missing files map to run-time error codes without either
 * font being installed.
 */
#include "display/font_pair.h"

#include <gtest/gtest.h>

#include "display/video.h"
#include "files/files.h"
#include "pc/bios_fonts.h"
#include "pc/pc.h"
#include "pc/renderer.h"
#include "testing/testing.h"

namespace appgen {
namespace {

class FontPair : public ::testing::Test {
 protected:
  FontPair() { testing::CopyDataFiles(folder.path()); }

  // The 8x16 pixels of the cell at (0,0) as rendered, one bit per pixel (bit 7 left).
  std::array<std::uint8_t, 16> RenderedGlyph(std::uint8_t character, std::uint8_t attribute) {
    pc.adapter.PutCell(0, 0, character, attribute);
    Frame frame;
    RenderFrame(pc.adapter, 0, frame);
    // The background sample is taken from a column the eight glyph dots do not reach.
    const std::uint32_t background = frame.At(8, 0);  // ninth column of a letter
    std::array<std::uint8_t, 16> rows{};
    for (int line = 0; line < 16; ++line) {
      for (int dot = 0; dot < 8; ++dot) {
        // A dot differing from the background is a set bit: a line lit at dots 0 and 7 gives 0x81.
        if (frame.At(dot, line) != background) rows[static_cast<std::size_t>(line)] |= static_cast<std::uint8_t>(0x80 >> dot);
      }
    }
    return rows;
  }

  static std::array<std::uint8_t, 16> GlyphOf(const std::string& fontBytes, std::uint8_t character) {
    std::array<std::uint8_t, 16> rows{};
    // A font file holds 16 bytes per character in code order, so 'A' (65) starts at byte 1040.
    for (std::size_t line = 0; line < 16; ++line) rows[line] = static_cast<std::uint8_t>(fontBytes[character * 16u + line]);
    return rows;
  }
  static std::array<std::uint8_t, 16> BiosGlyph(std::uint8_t character) {
    std::array<std::uint8_t, 16> rows{};
    for (std::size_t line = 0; line < 16; ++line) rows[line] = kBiosFont8x16[character * 16u + line];
    return rows;
  }

  int ErrorOfLoading() {
    try {
      LoadFontPair(pc);
    } catch (const RunTimeError& error) {
      return error.code;
    }
    return 0;
  }

  testing::TempFolder folder;
  // Declared after folder, so the folder exists before inFolder is built from its path.
  testing::InFolder inFolder{folder.path()};
  NoHost host;
  Pc pc{host};
};

TEST_F(FontPair, BrightCharactersUseBroadwayAndNormalOnesComputer) {
  SetCursorShape(pc, 7, 0);
  LoadFontPair(pc);
  const std::string broadway = testing::ReadFile("broadway.fnt");
  const std::string computer = testing::ReadFile("computer.fnt");
  for (std::uint8_t character : {'A', 'g', 'R', '0'}) {
    // Attribute 0x0F has the intensity bit set and 0x07 does not, so the two select different
    // faces.
    EXPECT_EQ(RenderedGlyph(character, 0x0F), GlyphOf(broadway, character)) << character;
    EXPECT_EQ(RenderedGlyph(character, 0x07), GlyphOf(computer, character)) << character;
    // The faces really differ from the BIOS font and from each other.
    EXPECT_NE(GlyphOf(broadway, character), BiosGlyph(character)) << character;
    EXPECT_NE(GlyphOf(computer, character), BiosGlyph(character)) << character;
  }
}

TEST_F(FontPair, AModeSetBringsBackTheBiosFontForBoth) {
  LoadFontPair(pc);
  SetVideoMode(pc, 0x03);
  SetCursorShape(pc, 7, 0);
  // After mode 03h both attributes render the BIOS glyph again.
  EXPECT_EQ(RenderedGlyph('A', 0x0F), BiosGlyph('A'));
  EXPECT_EQ(RenderedGlyph('A', 0x07), BiosGlyph('A'));
}

TEST_F(FontPair, LineDrawingGlyphsJoinUpAsInTheBiosFont) {
  const std::string broadway = testing::ReadFile("broadway.fnt");
  const std::string computer = testing::ReadFile("computer.fnt");
  // Characters 0xB0-0xDF must equal the BIOS glyphs so that neighbouring cells join up.
  for (int character = 0xB0; character <= 0xDF; ++character) {
    const auto c = static_cast<std::uint8_t>(character);
    EXPECT_EQ(GlyphOf(broadway, c), BiosGlyph(c)) << character;
    EXPECT_EQ(GlyphOf(computer, c), BiosGlyph(c)) << character;
  }
  for (std::uint8_t c : {std::uint8_t{0xFA}, std::uint8_t{0xFE}, std::uint8_t{0xAE}, std::uint8_t{0xAF}}) {
    EXPECT_EQ(GlyphOf(broadway, c), BiosGlyph(c)) << int{c};
    EXPECT_EQ(GlyphOf(computer, c), BiosGlyph(c)) << int{c};
  }
}

TEST_F(FontPair, FileSizesAndMissingFiles) {
  const std::string computer = testing::ReadFile("computer.fnt");
  // One byte over 4096, that is 256 characters of 16 bytes, still loads, while one byte short
  // fails with 100.
  testing::WriteFile("computer.fnt", computer + "x");  // 4097 bytes load normally
  EXPECT_EQ(ErrorOfLoading(), 0);
  testing::WriteFile("computer.fnt", computer.substr(0, 4095));
  EXPECT_EQ(ErrorOfLoading(), 100);
  std::filesystem::remove("computer.fnt");
  // A missing file gives error 2.
  EXPECT_EQ(ErrorOfLoading(), 2);
  // Neither font was installed: both files are read before either is loaded.
  EXPECT_EQ(pc.adapter.MapSelect(), 0x01);  // normal from block 1, bright from block 0
}

TEST_F(FontPair, NeitherFontIsInstalledWhenTheSecondFileIsMissing) {
  std::filesystem::remove("computer.fnt");
  EXPECT_EQ(ErrorOfLoading(), 2);
  // Map select 0 means no block was switched, and row 3 of 'A' is still the BIOS one.
  EXPECT_EQ(pc.adapter.MapSelect(), 0);
  EXPECT_EQ(pc.adapter.Glyph(0, 'A')[3], kBiosFont8x16['A' * 16 + 3]);
}

}  // namespace
}  // namespace appgen
