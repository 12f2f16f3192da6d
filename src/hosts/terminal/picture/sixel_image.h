#pragma once
// A picture of palette indices as a sixel image: scaled to the size asked for by taking
// the nearest pixel (runs of one colour stay runs, which the encoding shortens), with the
// picture's own colours as the colour registers, only those it uses.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace appgen {

// `indices` are sourceWidth x sourceHeight, row by row; `palette` holds 0x00RRGGBB colours.
// The sequence draws width x height pixels from the cursor.
std::string SixelImage(std::span<const std::uint8_t> indices, int sourceWidth, int sourceHeight,
                       std::span<const std::uint32_t, 256> palette, int width, int height);
// Pixel rows top to bottom (not included) of that image, as an image of their own drawn
// from the cursor, with the colour registers of the colours in them only: images of
// adjoining bands, placed one under the other, draw the whole.
std::string SixelBand(std::span<const std::uint8_t> indices, int sourceWidth, int sourceHeight,
                      std::span<const std::uint32_t, 256> palette, int width, int height, int top,
                      int bottom);

// For each palette entry, the first entry of the same colour. A picture whose indices go
// through it uses one colour register per colour: a fade's dark steps and its black end,
// where many entries are alike, cost little.
std::array<std::uint8_t, 256> FirstEntryOfEachColour(std::span<const std::uint32_t, 256> palette);

}  // namespace appgen
