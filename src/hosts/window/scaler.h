#pragma once
// Nearest-neighbour scaling of the picture into its place in the window's own pixels,
// one changed area at a time, for the software drawing path.

#include <cstdint>
#include <vector>

#include "hosts/window/picture.h"
#include "pc/renderer.h"

namespace appgen {

// How a 32-bit pixel of the window holds red, green and blue (8 bits each).
struct PixelLayout {
  int redShift = 16;
  int greenShift = 8;
  int blueShift = 0;
  std::uint32_t alwaysSet = 0;  // an alpha channel, kept opaque
};

class PictureScaler {
 public:
  // A picture of `picture` pixels shown at `place` in the window.
  PictureScaler(Size picture, PictureRect place, PixelLayout layout = {});

  Size picture() const { return picture_; }
  PictureRect place() const { return place_; }

  // Draws the window pixels that show `area` of `frame` into `window` (its top left
  // pixel; lines `pitch` bytes apart) and returns the rectangle of the window drawn,
  // empty when the area shows in none.
  PictureRect Draw(const Frame& frame, PictureArea area, std::uint32_t* window, int pitch) const;

 private:
  Size picture_;
  PictureRect place_;
  PixelLayout layout_;
  std::vector<int> sourceColumn_;  // for each column of the place, the picture's column
  std::vector<int> sourceRow_;
};

}  // namespace appgen
