#include "hosts/web/page_layout.h"

namespace appgen {

namespace {

constexpr int kPictureLines = 400;

}  // namespace

Size PictureSizeOnPage(Size available) {
  const Size fill = LargestFourByThree(available);
  const int factor = fill.height / kPictureLines;
  if (factor < 1) return fill;
  const int height = kPictureLines * factor;
  return {height * 4 / 3, height};
}

}  // namespace appgen
