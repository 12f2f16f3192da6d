// The palette PNG the kitty picture is sent as, read back with libpng.

#include "hosts/terminal/picture/indexed_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <vector>

namespace appgen {
namespace {

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;
  std::vector<std::uint32_t> palette;
};

// Decodes with libpng's simplified API in two stages. The header read checks that the picture is
// stored with a palette; the finish read with PNG_FORMAT_RGB_COLORMAP then yields one index byte
// per pixel and three bytes per palette entry. On failure it records a test failure and returns
// what it has, so the caller's size checks fail as well.
Decoded Decode(const std::string& file) {
  Decoded out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
    ADD_FAILURE() << image.message;
    return out;
  }
  EXPECT_NE(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u) << "a palette picture";
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.indices.resize(PNG_IMAGE_SIZE(image));
  std::vector<std::uint8_t> colours(PNG_IMAGE_COLORMAP_SIZE(image));
  image.format = PNG_FORMAT_RGB_COLORMAP;
  if (png_image_finish_read(&image, nullptr, out.indices.data(), 0, colours.data()) == 0) {
    ADD_FAILURE() << image.message;
    return out;
  }
  // Each RGB triple is packed as 0xRRGGBB, the same form as the palette given to Encode, so the
  // two compare directly.
  for (std::size_t i = 0; i + 2 < colours.size(); i += 3)
    out.palette.push_back(static_cast<std::uint32_t>(colours[i] << 16 | colours[i + 1] << 8 | colours[i + 2]));
  return out;
}

TEST(IndexedPng, ReadsBackAsItsPixelsAndPaletteAlsoWhenOnlyThePaletteChanges) {
  constexpr int kWidth = 7;  // rows of an odd length
  constexpr int kHeight = 5;
  std::vector<std::uint8_t> pixels(kWidth * kHeight);
  // 37 is odd and so coprime with 256, which gives the 35 pixels distinct indices spread across
  // the palette.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 % 256);
  std::array<std::uint32_t, 256> palette{};
  // Entry i holds i scaled by 1, 2 and 3 in its three channels, masked to 24 bits: entry 2 is
  // 0x020406.
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010203) & 0xFFFFFF;

  IndexedPng png;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step == 1) palette[37] = 0xABCDEF;  // a fade: the compressed pixels are reused
    if (step == 2) pixels[3] = 200;         // new pixels: compressed anew
    const Decoded decoded = Decode(png.Encode(pixels, kWidth, kHeight, palette));
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
    ASSERT_EQ(decoded.indices.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_LT(decoded.indices[i], decoded.palette.size());
      // Pixels are compared by colour through each palette, so the test holds whatever indices the
      // file uses.
      EXPECT_EQ(decoded.palette[decoded.indices[i]], palette[pixels[i]]) << "pixel " << i;
    }
  }
}

}  // namespace
}  // namespace appgen
