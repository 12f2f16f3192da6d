/*
 * Places the picture in the output: a centred whole-number multiple when asked and it fits,
 * otherwise the largest centred 4:3 rectangle.
 */
#include "hosts/window/picture.h"

#include <algorithm>

namespace appgen {

namespace {

PictureRect Centred(Size output, int width, int height) {
  return {(output.width - width) / 2, (output.height - height) / 2, width, height};
}

}  // namespace

PictureRect PlacePicture(Size output, Size picture, bool integerScale) {
  if (integerScale && picture.width > 0 && picture.height > 0) {
    // 720x400 in 1920x1080 gives min(2, 2) = 2, so 1440x800; a factor of 0 falls through to the
    // fill.
    const int factor = std::min(output.width / picture.width, output.height / picture.height);
    if (factor >= 1) return Centred(output, picture.width * factor, picture.height * factor);
  }
  const Size fill = LargestFourByThree(output);
  return Centred(output, fill.width, fill.height);
}

Size LargestFourByThree(Size bounds) {
  const int width = std::max(0, std::min(bounds.width, bounds.height * 4 / 3));
  return {width, width * 3 / 4};
}

}  // namespace appgen
