/*
 * Turns the 320x200 mode 13h picture and its 6-bit colour table into one 640x400 sixel image, with
 * every pixel's index folded onto the first table entry of the same colour.
 */
#include "hosts/terminal/picture/sixel.h"

#include <array>
#include <vector>

#include "hosts/terminal/picture/sixel_image.h"
#include "pc/renderer.h"

namespace appgen {

namespace {

constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 200;

}  // namespace

std::string EncodeSixel(std::span<const std::uint8_t> pixels,
                        std::span<const std::uint8_t, 768> dac) {
  constexpr auto kPixels = static_cast<std::size_t>(kSourceWidth * kSourceHeight);
  if (pixels.size() < kPixels) return {};
  std::array<std::uint32_t, 256> palette{};
  for (std::size_t entry = 0; entry < palette.size(); ++entry) {
    palette[entry] = std::uint32_t{Scale6To8(dac[entry * 3])} << 16 |
                     std::uint32_t{Scale6To8(dac[entry * 3 + 1])} << 8 | Scale6To8(dac[entry * 3 + 2]);
  }
  // Through this remap, entries that look alike, as in a fade's dark steps, share one colour
  // register instead of each taking its own.
  const std::array<std::uint8_t, 256> first = FirstEntryOfEachColour(palette);
  std::vector<std::uint8_t> indices(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) indices[i] = first[pixels[i]];
  return SixelImage(indices, kSourceWidth, kSourceHeight, palette, kSixelWidth, kSixelHeight);
}

}  // namespace appgen
