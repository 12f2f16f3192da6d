#pragma once
// Turns the adapter's state into the picture a VGA monitor shows: 720x400 in the text
// modes (9-dot cells), 640x400 in mode 13h (each pixel doubled). Besides the whole
// picture, it brings a picture up to date by drawing only what changed, and says where.

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/adapter.h"

namespace appgen {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row after row
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A rectangle of the picture, in its own pixels.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureArea&) const = default;
};

// Where a picture changed: all of it, or these areas (none: nothing changed).
struct Damage {
  bool all = false;
  std::vector<PictureArea> areas;
  bool None() const { return !all && areas.empty(); }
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

// Brings `picture`, the picture of `before` during frame `beforeFrame`, up to that of
// `now` during `frame`, drawing only what may differ, and returns where it changed. In
// the text modes that is the cells whose character or attribute changed, the cursor's
// cells, and blinking cells when their phase turns (each row's changed cells as one
// area); in mode 13h the changed lines. A new mode, colour table, attribute palette or
// font changes all of it, as does a `picture` of another size.
Damage UpdateFrame(const Adapter& before, std::int64_t beforeFrame, const Adapter& now,
                   std::int64_t frame, Frame& picture);

// The first frame after `frame` at which the picture of this adapter differs from that
// at `frame`, if it ever does while nothing is written: only the blinking cursor (8
// frames on, 8 off) and blinking characters (16 on, 16 off) change it.
std::optional<std::int64_t> NextPictureChange(const Adapter& adapter, std::int64_t frame);

}  // namespace appgen
