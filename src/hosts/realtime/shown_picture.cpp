#include "hosts/realtime/shown_picture.h"

#include <cstring>
#include <type_traits>

namespace appgen {

namespace {

constexpr int kTextWidth = 720;  // the renderer's picture of the text modes
constexpr int kTextHeight = 400;

// The picture is a function of the adapter's state and, in the text modes, of the blink
// phase: the cursor blinks every 8 frames and characters every 16, so the phase is the
// frame number's place in the 32-frame cycle, counted in steps of 8.
int BlinkPhase(std::int64_t frame) {
  return static_cast<int>(frame / 8 % 4);
}

// Whether the adapter is byte for byte as it was; far cheaper than looking for changes
// cell by cell. A difference in bytes the picture does not show (the colour-table index)
// only costs that look.
static_assert(std::is_trivially_copyable_v<Adapter>);
bool SameAdapter(const Adapter& a, const Adapter& b) {
  return std::memcmp(&a, &b, sizeof(Adapter)) == 0;
}

}  // namespace

ShownPicture::ShownPicture()
    : picture_{kTextWidth, kTextHeight, std::vector<std::uint32_t>(static_cast<std::size_t>(kTextWidth * kTextHeight))} {}

bool ShownPicture::Shows(const Adapter& adapter) const {
  return frame_ >= 0 && SameAdapter(adapter, *adapter_);
}

std::optional<Damage> ShownPicture::Update(const Adapter& adapter, std::int64_t frame) {
  const bool sameState = SameAdapter(adapter, *adapter_);
  if (frame_ >= 0 && sameState && (BlinkPhase(frame) == BlinkPhase(frame_) || adapter.IsGraphicsMode())) {
    return std::nullopt;
  }
  Damage damage{true, {}};
  if (frame_ < 0) {
    RenderFrame(adapter, frame, picture_);
  } else {
    damage = UpdateFrame(*adapter_, frame_, adapter, frame, picture_);
  }
  if (!sameState) std::memcpy(adapter_.get(), &adapter, sizeof(Adapter));
  frame_ = frame;
  if (damage.None()) return std::nullopt;
  return damage;
}

}  // namespace appgen
