/*
 * Shrinks the largest 4:3 area to a whole multiple of 400 lines, keeping at least three quarters
 * of its height.
 */
#include "hosts/web/page_layout.h"

namespace appgen {

namespace {

constexpr int kPictureLines = 400;

}  // namespace

Size PictureSizeOnPage(Size available) {
  const Size fill = LargestFourByThree(available);
  const int factor = fill.height / kPictureLines;
  const int height = kPictureLines * factor;
  // For example, a fill height of 900 gives 800 and is kept; 700 gives 400, below 525, so the fill
  // is used.
  if (factor < 1 || height * 4 < fill.height * 3) return fill;
  return {height * 4 / 3, height};
}

}  // namespace appgen
