#include "hosts/terminal/picture/cell_art.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hosts/terminal/picture/perceived_colour.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// Sharma, Wu and Dalal (2005), table 1: pairs that catch the usual slips (the hue mean
// across 0/360, the hue difference's sign, grey, large differences).
TEST(PerceivedColour, Ciede2000MatchesThePublishedTestData) {
  struct Case {
    Lab one;
    Lab other;
    double expected;
  };
  for (const Case& c : {
           Case{{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
           Case{{50, 3.1571, -77.2803}, {50, 0, -82.7485}, 2.8615},
           Case{{50, 0, 0}, {50, -1, 2}, 2.3669},
           Case{{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
           Case{{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
           Case{{50, -0.001, 2.49}, {50, 0.0009, -2.49}, 4.8045},
           Case{{50, 2.5, 0}, {73, 25, -18}, 27.1492},
           Case{{50, 2.5, 0}, {61, -5, 29}, 22.8977},
           Case{{50, 2.5, 0}, {56, -27, -3}, 31.9030},
           Case{{50, 2.5, 0}, {58, 24, 15}, 19.4535},
           Case{{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
       }) {
    EXPECT_NEAR(DeltaE2000(c.one, c.other), c.expected, 5e-5);
    EXPECT_NEAR(DeltaE2000(c.other, c.one), c.expected, 5e-5);
  }
}

TEST(PerceivedColour, SrgbToLab) {
  struct Case {
    std::uint32_t rgb;
    Lab expected;
  };
  for (const Case& c : {Case{0x000000, {0, 0, 0}}, Case{0xFFFFFF, {100, 0, 0}},
                        Case{0xFF0000, {53.24, 80.09, 67.20}}, Case{0x0000FF, {32.30, 79.19, -107.86}},
                        Case{0x808080, {53.59, 0, 0}}}) {
    const Lab lab = ToLab(c.rgb);
    EXPECT_NEAR(lab.l, c.expected.l, 0.01) << std::hex << c.rgb;
    EXPECT_NEAR(lab.a, c.expected.a, 0.01) << std::hex << c.rgb;
    EXPECT_NEAR(lab.b, c.expected.b, 0.01) << std::hex << c.rgb;
    EXPECT_EQ(ToSrgb(ToLinear(c.rgb)), c.rgb);
  }
}

TEST(CellArt, TheVgaFontsShadesCoverAQuarterAHalfAndThreeQuarters) {
  const ShadeCover cover = VgaShadeCover();
  EXPECT_DOUBLE_EQ(cover[0], 0.25);
  EXPECT_DOUBLE_EQ(cover[1], 0.5);
  EXPECT_DOUBLE_EQ(cover[2], 0.75);
}

LinearRgb Vga(int colour) {
  return ToLinear(VgaTextColours()[static_cast<std::size_t>(colour)]);
}

double Difference(const LinearRgb& one, const LinearRgb& other) {
  return DeltaE2000(ToLab(one), ToLab(other));
}

// Patches whose best cell is known: what the cell shows is the patch itself.
TEST(CellArt, PatchesGetTheirOwnCell) {
  struct Case {
    std::string name;
    LinearRgb top;
    LinearRgb bottom;
    std::vector<ArtGlyph> glyphs;  // any of these
    bool bbs;                      // also with the dark eight as backgrounds only
  };
  std::vector<Case> cases;
  for (int c = 0; c < 16; ++c)
    cases.push_back({"flat " + std::to_string(c), Vga(c), Vga(c), {ArtGlyph::Blank, ArtGlyph::FullBlock}, true});
  // Neighbouring colours mixed half and half, as an artist shades with them.
  for (const auto& [a, b] : {std::pair{0, 8}, std::pair{1, 9}, std::pair{6, 14}, std::pair{4, 12},
                             std::pair{0, 1}, std::pair{7, 15}}) {
    cases.push_back({"50% " + std::to_string(a) + "/" + std::to_string(b), Mix(Vga(a), Vga(b), 0.5),
                     Mix(Vga(a), Vga(b), 0.5), {ArtGlyph::MediumShade}, true});
  }
  cases.push_back({"25% blue on black", Mix(Vga(1), Vga(0), 0.25), Mix(Vga(1), Vga(0), 0.25),
                   {ArtGlyph::LightShade, ArtGlyph::DarkShade}, true});
  cases.push_back({"75% grey on black", Mix(Vga(8), Vga(0), 0.75), Mix(Vga(8), Vga(0), 0.75),
                   {ArtGlyph::LightShade, ArtGlyph::DarkShade}, true});
  // Half and half: yellow over blue, white over black, black over light red.
  for (const auto& [a, b] : {std::pair{14, 1}, std::pair{15, 0}, std::pair{0, 12}, std::pair{2, 5}}) {
    cases.push_back({"halves " + std::to_string(a) + "/" + std::to_string(b), Vga(a), Vga(b),
                     {ArtGlyph::UpperHalf, ArtGlyph::LowerHalf}, true});
  }
  // Two bright halves need a bright background.
  cases.push_back({"halves 14/15", Vga(14), Vga(15), {ArtGlyph::UpperHalf, ArtGlyph::LowerHalf}, false});

  for (const bool bbs : {false, true}) {
    const CellArt art({!bbs, VgaShadeCover(), 0});
    for (const Case& c : cases) {
      if (bbs && !c.bbs) continue;
      SCOPED_TRACE(c.name + (bbs ? " (BBS)" : ""));
      const ArtCell cell = art.Choose(c.top, c.bottom);
      EXPECT_NE(std::find(c.glyphs.begin(), c.glyphs.end(), cell.glyph), c.glyphs.end())
          << "glyph " << static_cast<int>(cell.glyph);
      if (bbs && cell.glyph != ArtGlyph::FullBlock) {
        EXPECT_LT(cell.bg, 8);
      }
      const HalfColours shown = Shown(cell, VgaShadeCover());
      EXPECT_LT(Difference(shown.top, c.top), 0.01);
      EXPECT_LT(Difference(shown.bottom, c.bottom), 0.01);
    }
  }
}

TEST(CellArt, HalfCellsAverageThePixelsTheyCoverInLinearLight) {
  // Red above row 50, blue from it; three rows of cells make six half-rows of 33.3
  // pixels: the second covers 16.7 rows of each.
  std::array<std::uint32_t, 256> palette{};
  palette[1] = 0xFF0000;
  palette[2] = 0x0000FF;
  std::vector<std::uint8_t> pixels(320 * 200, 2);
  std::fill(pixels.begin(), pixels.begin() + 320 * 50, 1);
  const IndexedPicture picture{pixels, 320, 200, palette};
  const std::vector<LinearRgb> halves = HalfCells(picture, 80, 3);
  ASSERT_EQ(halves.size(), 80u * 6);
  EXPECT_EQ(ToSrgb(halves[0]), 0xFF0000u);
  const LinearRgb& straddling = halves[80 + 17];
  EXPECT_NEAR(straddling.r, 0.5, 1e-9);
  EXPECT_NEAR(straddling.b, 0.5, 1e-9);
  EXPECT_NEAR(straddling.g, 0, 1e-9);
  EXPECT_EQ(ToSrgb(halves[80 * 5 + 79]), 0x0000FFu);
}

TEST(CellArt, DiffusionBringsAFlatPatchsAverageCloser) {
  // A colour no cell shows: with its error passed on, the cells around it average out
  // nearer to it than one cell can come.
  std::array<std::uint32_t, 256> palette{};
  palette[0] = 0x3A6E50;
  const std::vector<std::uint8_t> pixels(320 * 200, 0);
  const IndexedPicture picture{pixels, 320, 200, palette};
  const LinearRgb wanted = ToLinear(palette[0]);
  const auto averageDifference = [&](double diffusion) {
    const CellArt art({true, VgaShadeCover(), diffusion});
    std::vector<ArtCell> cells;
    art.Draw(picture, 80, 25, cells);
    LinearRgb sum;
    for (const ArtCell& cell : cells) {
      const HalfColours shown = Shown(cell, VgaShadeCover());
      sum = {sum.r + shown.top.r + shown.bottom.r, sum.g + shown.top.g + shown.bottom.g,
             sum.b + shown.top.b + shown.bottom.b};
    }
    const double n = 2.0 * static_cast<double>(cells.size());
    return Difference({sum.r / n, sum.g / n, sum.b / n}, wanted);
  };
  const double alone = averageDifference(0);
  EXPECT_GT(alone, 1.0);
  EXPECT_LT(averageDifference(1.0), alone / 2);
}

// The title picture: the mean and 95th-percentile CIEDE2000 difference of its half-cells
// at 80x25 and 80x24. Half blocks in the nearest of the sixteen colours measured
// 17.3-18.1 / 27.1-27.7; these cells measure 10.4-10.7 / 18.5-18.9
// (bench/terminal/picture_art_bench).
TEST(CellArt, TheTitlePictureComesWithinItsMeasuredDifference) {
  const std::string pixels = testing::ReadFile(APPGEN_SOURCE_DIR "/data/corvo.dat");
  const std::string table = testing::ReadFile(APPGEN_SOURCE_DIR "/data/corvo.pal");
  ASSERT_GE(pixels.size(), 64000u);
  ASSERT_GE(table.size(), 768u);
  std::array<std::uint32_t, 256> palette{};
  for (std::size_t entry = 0; entry < 256; ++entry) {
    std::uint32_t rgb = 0;
    for (std::size_t c = 0; c < 3; ++c)
      rgb = rgb << 8 | (static_cast<std::uint8_t>(table[entry * 3 + c]) * 259u + 33u) >> 6;
    palette[entry] = rgb;
  }
  const IndexedPicture picture{
      std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), 64000), 320, 200, palette};
  for (const bool bbs : {false, true}) {
    const CellArt art({!bbs, VgaShadeCover(), 0});
    for (const int rows : {25, 24}) {
      SCOPED_TRACE("80x" + std::to_string(rows) + (bbs ? " BBS" : ""));
      std::vector<ArtCell> cells;
      art.Draw(picture, 80, rows, cells);
      std::vector<HalfColours> shown;
      for (const ArtCell& cell : cells) shown.push_back(Shown(cell, VgaShadeCover()));
      const ArtError error = MeasureArt(picture, 80, rows, shown);
      EXPECT_LT(error.mean, 11.0);
      EXPECT_LT(error.p95, 19.5);
    }
  }
}

}  // namespace
}  // namespace appgen
