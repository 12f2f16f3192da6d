/*
 * Maps a 24-bit RGB colour to the closest colour a terminal in a given mode can be told. True
 * colour passes it through; 256 colours picks the closer of one xterm cube entry and one grey-ramp
 * entry; 16-colour and BBS modes pick the nearest VGA text colour and renumber it for ANSI.
 * Closeness is always squared RGB distance.
 */
#include "hosts/terminal/text/colour.h"

#include <algorithm>

namespace appgen {

namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int Distance(std::uint32_t a, std::uint32_t b) {
  const int r = Red(a) - Red(b);
  const int g = Green(a) - Green(b);
  const int bl = Blue(a) - Blue(b);
  // Squared distance with no square root, since it is only ever compared.
  return r * r + g * g + bl * bl;
}

// The nearest level of the xterm colour cube for one channel.
int CubeStep(int value) {
  // Thresholds sit midway between cube levels; from 115 up the levels are 40 apart, so 200 gives
  // (200-35)/40 = 4, level 215.
  if (value < 48) return 0;
  if (value < 115) return 1;
  return (value - 35) / 40;
}

}  // namespace

std::uint32_t Xterm256Colour(int index) {
  // Grey ramp: 232 is 8, 255 is 238, in steps of 10.
  if (index >= 232) {
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int i = index - 16;
  const auto level = [](int step) {
    return static_cast<std::uint32_t>(kCubeLevels[static_cast<std::size_t>(step)]);
  };
  return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
}

TermColour NearestColour(ColourMode mode, std::uint32_t rgb) {
  rgb &= 0xFFFFFF;
  switch (mode) {
    case ColourMode::TrueColour:
      return rgb;
    case ColourMode::Xterm256: {
      // Entries 0-15 differ from terminal to terminal; the cube and the greys do not.
      const int cube =
          16 + 36 * CubeStep(Red(rgb)) + 6 * CubeStep(Green(rgb)) + CubeStep(Blue(rgb));
      // An average of 128 gives 125/10 = 12, index 244, grey 128; on a tie the cube wins.
      const int average = (Red(rgb) + Green(rgb) + Blue(rgb)) / 3;
      const int grey = 232 + std::clamp((average - 3) / 10, 0, 23);
      return Distance(rgb, Xterm256Colour(grey)) < Distance(rgb, Xterm256Colour(cube))
                 ? static_cast<TermColour>(grey)
                 : static_cast<TermColour>(cube);
    }
    case ColourMode::Ansi16:
    case ColourMode::AnsiBbs: {
      std::size_t best = 0;
      // Strict less-than keeps the lower VGA index on a tie.
      for (std::size_t vga = 1; vga < kVgaColours.size(); ++vga) {
        if (Distance(rgb, kVgaColours[vga]) < Distance(rgb, kVgaColours[best])) best = vga;
      }
      return kVgaToAnsi[best];
    }
  }
  return kDefaultColour;
}

}  // namespace appgen
