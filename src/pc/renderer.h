#pragma once
// Turns the adapter's state into the picture a VGA monitor shows: 720x400 in the text
// modes (9-dot cells), 640x400 in mode 13h (each pixel doubled).

#include <cstdint>
#include <vector>

#include "pc/adapter.h"

namespace appgen {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row after row
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A 6-bit colour-table value on the 8-bit scale.
constexpr std::uint8_t Scale6To8(std::uint8_t v) {
  return static_cast<std::uint8_t>(((v & 0x3F) * 255 + 31) / 63);
}

// The RGB colour of colour-table entry `entry`.
std::uint32_t DacColour(const Adapter& adapter, int entry);

// The RGB colour of text colour 0-15 through the attribute palette.
std::uint32_t TextColour(const Adapter& adapter, int colour);

// Renders the adapter as it is shown during frame number `frame` (blink and cursor
// phases are counted in frames).
void RenderFrame(const Adapter& adapter, std::int64_t frame, Frame& out);

}  // namespace appgen
