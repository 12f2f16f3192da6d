#pragma once
// The mode 13h picture as one sixel image for a terminal whose text screen is 640x400
// pixels (SyncTERM's 80x25): every pixel doubled both ways, every colour of the table
// the picture uses in a register (one for entries of the same colour), so the image
// shows the PC's colours as closely as sixel percentages can.

#include <cstdint>
#include <span>
#include <string>

namespace appgen {

inline constexpr int kSixelWidth = 640;
inline constexpr int kSixelHeight = 400;

// `pixels`: 320x200 colour indices, row by row (fewer give an empty string); `dac`: 256
// entries of red, green, blue, 6 bits each. The image is drawn at the cursor, or at the
// page's top left where sixel scrolling is off.
std::string EncodeSixel(std::span<const std::uint8_t> pixels,
                        std::span<const std::uint8_t, 768> dac);

}  // namespace appgen
