#pragma once
// The size of the picture on the page: plain arithmetic, kept apart from the browser so
// that it can be tested.

#include "hosts/window/picture.h"

namespace appgen {

// The picture's size in device pixels in an area of `available` device pixels, at the
// 4:3 aspect of a VGA monitor: the largest 4:3 size that fits, or a little smaller where
// that gives each of its 400 lines the same whole number of pixels (all text rows alike),
// at the cost of at most a quarter of the height.
Size PictureSizeOnPage(Size available);

}  // namespace appgen
