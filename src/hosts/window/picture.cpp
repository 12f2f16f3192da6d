#include "hosts/window/picture.h"

#include <algorithm>

namespace appgen {

namespace {

// Blink phases change only on multiples of this many frames (the cursor's half period);
// four of them make the whole 32-frame cycle of cursor and character blink.
constexpr std::int64_t kPhaseFrames = 8;
constexpr int kPhasesPerCycle = 4;

PictureRect Centred(Size output, int width, int height) {
  return {(output.width - width) / 2, (output.height - height) / 2, width, height};
}

}  // namespace

PictureRect PlacePicture(Size output, Size picture, bool integerScale) {
  if (integerScale && picture.width > 0 && picture.height > 0) {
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

std::optional<std::int64_t> NextPictureChange(const Adapter& adapter, std::int64_t frame,
                                              const Frame& shown, Frame& scratch) {
  // The graphics mode has neither cursor nor blink.
  if (adapter.IsGraphicsMode()) return std::nullopt;
  std::int64_t candidate = (frame / kPhaseFrames + 1) * kPhaseFrames;
  for (int phase = 0; phase < kPhasesPerCycle; ++phase, candidate += kPhaseFrames) {
    RenderFrame(adapter, candidate, scratch);
    if (scratch.width != shown.width || scratch.height != shown.height ||
        scratch.pixels != shown.pixels) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace appgen
