#pragma once
// Where the VGA picture goes in the window, and when a waiting picture next changes.
// Plain arithmetic on the emulated adapter, kept apart from SDL so that it can be tested.

#include <cstdint>
#include <optional>

#include "pc/adapter.h"
#include "pc/renderer.h"

namespace appgen {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRect&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The picture's place in an output of `output` pixels: filling it at the 4:3 aspect of a
// VGA monitor, centred, the rest black. With `integerScale` the picture keeps its own
// pixels (720x400 or 640x400) at the largest whole multiple that fits, centred; in an
// output smaller than the picture it falls back to the 4:3 fill.
PictureRect PlacePicture(Size output, Size picture, bool integerScale);

// The largest 4:3 size that fits in `bounds` (the window's size at start).
Size LargestFourByThree(Size bounds);

// The first frame after `frame` at which the picture of this adapter differs from
// `shown` (its picture at `frame`), if it ever does while nothing is written: only the
// blinking cursor (8 frames on, 8 off) and blinking characters (16 on, 16 off) change it.
// Renders the few candidate frames into `scratch`.
std::optional<std::int64_t> NextPictureChange(const Adapter& adapter, std::int64_t frame,
                                              const Frame& shown, Frame& scratch);

}  // namespace appgen
