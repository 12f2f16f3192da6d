// The sixel image of the picture, read back by a small sixel reader.

#include "hosts/terminal/picture/sixel_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace appgen {
namespace {

// What Read recovers from an image: the size from its raster attributes, each colour register's
// RGB in percent, and every drawn pixel with the register it was drawn in.
struct Sixels {
  int width = 0;   // as the raster attributes say
  int height = 0;
  std::map<int, std::array<int, 3>> registers;  // percentages
  std::map<std::pair<int, int>, int> pixels;    // (x, y) to register
};

// Checks the image's header and string terminator, then walks the body. '#' selects a register
// (and defines it when ";2;r;g;b" follows), '$' returns to the start of the band, '-' moves six
// rows down, and '!' gives a repeat count. Any other character, minus '?', marks in its six low
// bits which rows of the band are drawn at the current column. A pixel drawn twice fails the test.
Sixels Read(const std::string& image) {
  Sixels out;
  // rfind from position 0 matches only a prefix, so the header must open the image.
  EXPECT_EQ(image.rfind("\x1bP0;1;0q\"1;1;", 0), 0u);
  EXPECT_TRUE(image.ends_with("\x1b\\"));
  std::size_t at = image.find('"') + 1;
  const auto number = [&] {
    int n = 0;
    while (at < image.size() && std::isdigit(static_cast<unsigned char>(image[at])))
      n = n * 10 + (image[at++] - '0');
    return n;
  };
  // The raster attributes read "1;1;width;height": the two aspect numbers are read and dropped,
  // and each ++at skips the separator after a number.
  number();
  ++at;
  number();
  ++at;
  out.width = number();
  ++at;
  out.height = number();
  int x = 0;
  int band = 0;
  int colour = -1;
  while (at < image.size() && image[at] != '\x1b') {
    const char c = image[at++];
    if (c == '#') {
      colour = number();
      if (image[at] == ';') {
        ++at;
        EXPECT_EQ(number(), 2) << "RGB";
        std::array<int, 3> rgb{};
        for (int& part : rgb) {
          ++at;
          part = number();
        }
        out.registers[colour] = rgb;
      }
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      band += 6;
    } else {
      int count = 1;
      char sixel = c;
      if (c == '!') {
        count = number();
        sixel = image[at++];
      }
      EXPECT_TRUE(sixel >= '?' && sixel <= '~') << "a sixel character at " << at;
      // x advances for blank sixels too, so a '?' moves one column along without drawing anything.
      for (int i = 0; i < count; ++i, ++x) {
        for (int bit = 0; bit < 6; ++bit) {
          // '~' minus '?' is 63, so all six rows of the band are drawn; '?' gives 0, so none are.
          if (((sixel - '?') >> bit & 1) == 0) continue;
          EXPECT_EQ(out.pixels.count({x, band + bit}), 0u) << "drawn twice";
          out.pixels[{x, band + bit}] = colour;
        }
      }
    }
  }
  return out;
}

TEST(SixelImage, EveryPixelOnceInTheNearestSourceColourAtEachSize) {
  constexpr int kWidth = 5;
  constexpr int kHeight = 4;
  std::vector<std::uint8_t> indices(kWidth * kHeight);
  // The indices cycle through 0, 40, up to 240, seven values, and two pixels become 255, so eight
  // palette entries are in use.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 7 * 40);
  indices[7] = indices[8] = 255;
  std::array<std::uint32_t, 256> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010101);
  palette[255] = 0xFF8000;
  struct Size {
    int width;
    int height;
  };
  // The same size, larger (rows not a multiple of six), smaller.
  for (const Size size : {Size{5, 4}, Size{13, 11}, Size{3, 2}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const Sixels read = Read(SixelImage(indices, kWidth, kHeight, palette, size.width, size.height));
    EXPECT_EQ(read.width, size.width);
    EXPECT_EQ(read.height, size.height);
    EXPECT_EQ(read.pixels.size(), static_cast<std::size_t>(size.width * size.height));
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        // Nearest-neighbour scaling: at 13x11, pixel (12, 10) reads source column 12*5/13 = 4 and
        // source row 10*4/11 = 3, which is index 19. Registers are numbered by palette index, so
        // the register must equal the source index.
        const std::uint8_t wanted = indices[y * kHeight / size.height * kWidth + x * kWidth / size.width];
        const auto found = read.pixels.find({x, y});
        ASSERT_NE(found, read.pixels.end()) << x << "," << y;
        EXPECT_EQ(found->second, wanted) << x << "," << y;
      }
    }
  }
  const Sixels read = Read(SixelImage(indices, kWidth, kHeight, palette, kWidth, kHeight));
  EXPECT_EQ(read.registers.size(), 8u) << "only the colours used";
  // 0xFF8000 is 255, 128 and 0, read back as 100, 50 and 0 percent; entry 40 is 0x282828, and 40
  // of 255 gives 16 percent.
  EXPECT_EQ(read.registers.at(255), (std::array<int, 3>{100, 50, 0}));
  EXPECT_EQ(read.registers.at(40), (std::array<int, 3>{16, 16, 16}));
}

TEST(SixelImage, BandsPlacedOneUnderAnotherDrawTheWholeWithTheirOwnColoursOnly) {
  constexpr int kWidth = 4;
  constexpr int kHeight = 6;
  std::vector<std::uint8_t> indices(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      indices[static_cast<std::size_t>(y * kWidth + x)] =
          static_cast<std::uint8_t>(y < 3 ? x : 10 + y);
  }
  std::array<std::uint32_t, 256> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<std::uint32_t>(i * 0x010203);
  constexpr int kSize =
      13;  // scaled, so that bands of 5 rows cut through source rows and sixel rows
  const Sixels whole = Read(SixelImage(indices, kWidth, kHeight, palette, kSize, kSize));
  std::map<std::pair<int, int>, int> stacked;
  // The bands cover rows 0-5, 5-10 and 10-13, the last one cut short by the image's height.
  for (int top = 0; top < kSize; top += 5) {
    const int bottom = std::min(top + 5, kSize);
    SCOPED_TRACE("rows " + std::to_string(top) + " to " + std::to_string(bottom));
    const Sixels band =
        Read(SixelBand(indices, kWidth, kHeight, palette, kSize, kSize, top, bottom));
    EXPECT_EQ(band.width, kSize);
    EXPECT_EQ(band.height, bottom - top);
    std::set<int> used;
    for (const auto& [at, colour] : band.pixels) {
      EXPECT_LT(at.second, bottom - top);
      // Each band's pixels, moved down by the band's top, must together match the whole image's
      // pixels exactly.
      stacked[{at.first, top + at.second}] = colour;
      used.insert(colour);
    }
    std::set<int> declared;
    for (const auto& [colour, rgb] : band.registers) declared.insert(colour);
    EXPECT_EQ(declared, used);
  }
  EXPECT_EQ(stacked, whole.pixels);
  // An empty band (5 to 5) and a band that runs past the bottom (14 > 13) must both throw.
  EXPECT_THROW(SixelBand(indices, kWidth, kHeight, palette, kSize, kSize, 5, 5),
               std::invalid_argument);
  EXPECT_THROW(SixelBand(indices, kWidth, kHeight, palette, kSize, kSize, 10, 14),
               std::invalid_argument);
}

TEST(SixelImage, RunsAreRepeatedAndTrailingBlanksLeftOut) {
  std::vector<std::uint8_t> indices(40 * 6, 1);
  for (int y = 0; y < 6; ++y) indices[static_cast<std::size_t>(y * 40)] = 2;  // one column of 2
  std::array<std::uint32_t, 256> palette{};
  // The image is 40 columns of colour 1, except for column 0, which is colour 2. Colour 2 draws
  // '~' in column 0 and stops there, since blanks after it are left out. '$' returns to the start,
  // and colour 1 skips column 0 with '?' and repeats '~' 39 times.
  const std::string image = SixelImage(indices, 40, 6, palette, 40, 6);
  // Colour 2 ends after its column; colour 1 skips it and repeats the rest.
  EXPECT_TRUE(image.ends_with("#2~$#1?!39~-\x1b\\")) << image;
}

}  // namespace
}  // namespace appgen
