#pragma once
// A picture of palette indices as a PNG file in memory (colour type 3: one byte a pixel
// and a 256-colour palette). The compressed pixels are kept: a picture whose pixels stay
// and whose palette changes (a fade) is made again without compressing anything.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace appgen {

class IndexedPng {
 public:
  // `pixels` are width x height indices, row by row; `palette` holds 0x00RRGGBB colours.
  std::string Encode(std::span<const std::uint8_t> pixels, int width, int height,
                     std::span<const std::uint32_t, 256> palette);

 private:
  std::vector<std::uint8_t> compressedFrom_;  // the pixels the compressed data is of
  int compressedWidth_ = 0;
  std::string compressed_;  // the zlib stream of the filtered rows
};

}  // namespace appgen
