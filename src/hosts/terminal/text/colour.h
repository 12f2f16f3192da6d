#pragma once
// The colours a terminal is told: how many it takes, a colour in its terms, the VGA text
// colours and their ANSI numbers, and the nearest of its colours to an RGB colour.

#include <array>
#include <cstdint>

namespace appgen {

// How many colours the terminal takes. AnsiBbs is the subset every BBS terminal has: the
// eight colours with SGR 1 for bright foregrounds and SGR 5 for blink, cursor moves by
// CUP and CUU/CUD/CUF/CUB only, no scrolling region, no cursor shapes.
enum class ColourMode : std::uint8_t { Ansi16, Xterm256, TrueColour, AnsiBbs };

// A colour as the terminal is told it: an RGB value (TrueColour), an ANSI number 0-15
// (Ansi16, AnsiBbs), an xterm palette index 16-255 (Xterm256), or the terminal's default colour.
using TermColour = std::uint32_t;
inline constexpr TermColour kDefaultColour = 0xFFFFFFFF;
// The foreground of a blank in a picture, which does not show: whatever the terminal has.
inline constexpr TermColour kAnyColour = 0xFFFFFFFE;
// For a true-colour terminal: an xterm palette index 16-255 with this bit, sent in the
// shorter palette form (a fade's passing steps over a slow link).
inline constexpr TermColour kPaletteColour = 0x01000000;

// VGA and ANSI number the eight base colours differently (VGA 1 is blue, ANSI 1 red).
inline constexpr std::array<std::uint8_t, 16> kVgaToAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                            8, 12, 10, 14, 9, 13, 11, 15};

// The standard VGA text colours, 0x00RRGGBB, in VGA order.
inline constexpr std::array<std::uint32_t, 16> kVgaColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The channels of a 0xRRGGBB colour.
constexpr int Red(std::uint32_t rgb) {
  return static_cast<int>(rgb >> 16 & 0xFF);
}
constexpr int Green(std::uint32_t rgb) {
  return static_cast<int>(rgb >> 8 & 0xFF);
}
constexpr int Blue(std::uint32_t rgb) {
  return static_cast<int>(rgb & 0xFF);
}

// The colour an xterm shows for palette index 16-255 (the 6x6x6 cube and the grey ramp).
std::uint32_t Xterm256Colour(int index);

// The terminal colour closest to an RGB colour.
TermColour NearestColour(ColourMode mode, std::uint32_t rgb);

}  // namespace appgen
