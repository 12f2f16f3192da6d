#pragma once
// The size of the picture on the page: plain arithmetic, kept apart from the browser so
// that it can be tested.

#include "hosts/window/picture.h"

namespace appgen {

// The picture's size in device pixels in an area of `available` device pixels, at the
// 4:3 aspect of a VGA monitor. Where a whole multiple of its 400 lines fits, each line
// gets the same whole number of pixels (all text rows alike); otherwise it fills the
// largest 4:3 size that fits.
Size PictureSizeOnPage(Size available);

}  // namespace appgen
