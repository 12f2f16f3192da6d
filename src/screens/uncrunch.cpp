#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/pc.h"
#include "screens/crunch_codes.h"
#include "screens/screens.h"

namespace appgen {

namespace {

constexpr std::size_t kRowBytes = 160;

using namespace crunch_codes;

// Writes cells one after another; a cell that would not fit is dropped whole.
class CellWriter {
 public:
  explicit CellWriter(std::span<std::uint8_t> destination) : destination_(destination) {}

  void Put(std::uint8_t character, std::uint8_t attribute, std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (position_ < destination_.size() && destination_.size() - position_ >= 2) {
        destination_[position_] = character;
        destination_[position_ + 1] = attribute;
      }
      position_ += 2;
    }
  }

  // Output goes on at the start of the row below the current line start, wherever the
  // row just left was ended.
  void NewLine() {
    lineStart_ += kRowBytes;
    position_ = lineStart_;
  }

 private:
  std::span<std::uint8_t> destination_;
  std::size_t lineStart_ = 0;
  std::size_t position_ = 0;
};

}  // namespace

void UncrunchScreen(std::span<const std::uint8_t> image, std::span<std::uint8_t> destination) {
  CellWriter out(destination);
  std::uint8_t attribute = 0;
  for (std::size_t at = 0; at < image.size(); ++at) {
    const std::uint8_t code = image[at];
    if (code >= kFirstCharacter) {
      out.Put(code, attribute);
    } else if (code <= kLastForeground) {
      attribute = static_cast<std::uint8_t>((attribute & 0xF0) | code);
    } else if (code <= kLastBackground) {
      attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((code - 16) << 4));
    } else if (code == kNewLine) {
      out.NewLine();
    } else if (code == kSpaceRun) {
      // A count byte missing at the end of the image ends the image.
      if (image.size() - at < 2) break;
      out.Put(' ', attribute, std::size_t{image[at + 1]} + 1);
      at += 1;
    } else if (code == kCharacterRun) {
      if (image.size() - at < 3) break;
      out.Put(image[at + 2], attribute, std::size_t{image[at + 1]} + 1);
      at += 2;
    } else if (code == kBlinkToggle) {
      attribute ^= 0x80;
    }
    // 28-31 have no effect.
  }
}

void UncrunchScreen(Pc& pc, const ScreenImage& image) {
  UncrunchScreen(image.bytes, pc.adapter.TextMemory());
}

}  // namespace appgen
