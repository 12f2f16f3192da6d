#pragma once
// The two text fonts shown at once: bright characters (attribute bit 3 set) in the face
// of "broadway.fnt", normal ones in the face of "computer.fnt". A mode set brings back
// the BIOS font, so this is called again after every one.

#include <array>
#include <cstdint>

namespace appgen {

class Pc;

// A font file: 256 glyphs of 16 lines, one byte a line, bit 7 the leftmost pixel.
using FontData = std::array<std::uint8_t, 4096>;

void LoadFontPair(Pc& pc);

}  // namespace appgen
