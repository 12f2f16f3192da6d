/*
 * Precomputes the picture pixel under the centre of each window column and row of the place; Draw
 * converts only the window pixels whose sources lie in the changed area, and copies any line that
 * repeats the picture line of the one above.
 */
#include "hosts/window/scaler.h"

#include <algorithm>
#include <cstring>

namespace appgen {

namespace {

// For each of `to` pixels, the one of `from` under its centre.
std::vector<int> SourcePixels(int to, int from) {
  std::vector<int> sources(static_cast<std::size_t>(std::max(0, to)));
  for (int d = 0; d < to; ++d) {
    sources[static_cast<std::size_t>(d)] =
        static_cast<int>(static_cast<long long>(2 * d + 1) * from / (2LL * to));
  }
  return sources;
}

// The window pixels [first, last) whose source lies in [begin, end).
std::pair<int, int> Covering(const std::vector<int>& sources, int begin, int end) {
  // Because sources never decrease, two binary searches find the contiguous run of window pixels
  // that map into [begin, end).
  const auto first = std::lower_bound(sources.begin(), sources.end(), begin);
  const auto last = std::lower_bound(first, sources.end(), end);
  return {static_cast<int>(first - sources.begin()), static_cast<int>(last - sources.begin())};
}

}  // namespace

PictureScaler::PictureScaler(Size picture, PictureRect place, PixelLayout layout)
    : picture_(picture),
      place_(place),
      layout_(layout),
      sourceColumn_(SourcePixels(place.width, picture.width)),
      sourceRow_(SourcePixels(place.height, picture.height)) {}

PictureRect PictureScaler::Draw(const Frame& frame, PictureArea area, std::uint32_t* window,
                                int pitch) const {
  const auto [left, right] = Covering(sourceColumn_, area.x, area.x + area.width);
  const auto [top, bottom] = Covering(sourceRow_, area.y, area.y + area.height);
  // A place smaller than the picture skips some source pixels, so a small area can cover no window
  // pixel.
  if (left >= right || top >= bottom) return {};
  const bool sameLayout = layout_.redShift == 16 && layout_.greenShift == 8 && layout_.blueShift == 0;
  const auto convert = [&](std::uint32_t rgb) {
    if (sameLayout) return rgb | layout_.alwaysSet;
    return ((rgb >> 16) & 0xFF) << layout_.redShift | ((rgb >> 8) & 0xFF) << layout_.greenShift |
           (rgb & 0xFF) << layout_.blueShift | layout_.alwaysSet;
  };
  // pitch counts bytes, so the line is found in byte steps before it becomes a pixel pointer.
  const auto lineAt = [&](int y) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(window) +
                                            static_cast<std::ptrdiff_t>(place_.y + y) * pitch) +
           place_.x;
  };
  const std::size_t bytes = static_cast<std::size_t>(right - left) * sizeof(std::uint32_t);
  int drawnRow = -1;  // the picture's line the last window line shows
  for (int y = top; y < bottom; ++y) {
    std::uint32_t* line = lineAt(y);
    const int row = sourceRow_[static_cast<std::size_t>(y)];
    // drawnRow starts at -1, so each call converts its first line, and y - 1 is read only after
    // this call drew it.
    if (row == drawnRow) {
      // Lines that show the same picture line are alike: copy the one above.
      std::memcpy(line + left, lineAt(y - 1) + left, bytes);
      continue;
    }
    const std::uint32_t* source = &frame.pixels[static_cast<std::size_t>(row * frame.width)];
    for (int x = left; x < right; ++x) line[x] = convert(source[sourceColumn_[static_cast<std::size_t>(x)]]);
    drawnRow = row;
  }
  return {place_.x + left, place_.y + top, right - left, bottom - top};
}

}  // namespace appgen
