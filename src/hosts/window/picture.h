#pragma once
// Where the VGA picture goes in the window: plain arithmetic, kept apart from SDL so that
// it can be tested.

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

}  // namespace appgen
