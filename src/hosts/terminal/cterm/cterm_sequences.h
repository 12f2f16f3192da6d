#pragma once
// The byte forms of SyncTERM's (CTerm's) extensions a BBS door may use once the terminal
// has said it is CTerm: loadable fonts and the font for bright characters, the 16-colour
// palette, and what undoes them. Pure functions, no state.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hosts/terminal/text/colour.h"

namespace appgen {

// CTerm's feature numbers in its answer to `ESC[<c`.
enum class CtermFeature : std::uint8_t {
  LoadableFonts = 1,
  Palette = 3,
  PixelGraphics = 4,
  FontSelection = 5,
};

// The kinds of character a font slot is assigned to (the first number of `ESC[Ps1;Ps2 D`).
enum class FontUse : std::uint8_t { Normal = 0, Bright = 1, Blink = 2, BrightBlink = 3 };

// The slot that holds the terminal's own font.
inline constexpr int kDefaultFontSlot = 0;
// A loadable font: 256 glyphs of 8x16 pixels.
inline constexpr std::size_t kCtermFontBytes = 4096;

// `ESC[<c`: the features it has.
inline constexpr std::string_view kAskCtermFeatures = "\x1b[<c";
// `ESC[=1n`: the font state, the first free font slot among it.
inline constexpr std::string_view kAskFontState = "\x1b[=1n";
// `ESC[?31h` / `ESC[?31l`: bright characters drawn with the bright font, or not.
inline constexpr std::string_view kBrightFontOn = "\x1b[?31h";
inline constexpr std::string_view kBrightFontOff = "\x1b[?31l";
// `ESC]104 ESC\`: every palette colour back to the terminal's own.
inline constexpr std::string_view kResetPalette = "\x1b]104\x1b\\";
// `ESC[?80l` / `ESC[?80h`: a picture starts at the top left of the page and never scrolls
// it, or (CTerm's default) starts at the cursor and scrolls.
inline constexpr std::string_view kSixelScrollingOff = "\x1b[?80l";
inline constexpr std::string_view kSixelScrollingOn = "\x1b[?80h";

// `ESC P CTerm:Font:<slot>:<base64> ESC \`: loads a font into a slot.
std::string LoadFont(int slot, std::span<const std::uint8_t> font);

// `ESC[<use>;<slot> D` (a space before the D): the font a kind of character is drawn with.
std::string AssignFont(FontUse use, int slot);

// `ESC]4;<index>;rgb:RR/GG/BB ESC\`: palette colour `ansiIndex` (ANSI order) set to
// 0xRRGGBB.
std::string SetPaletteColour(int ansiIndex, std::uint32_t rgb);

// The ANSI number of a VGA colour number 0-15, and back: bits 0 and 2 swapped (VGA 1 is
// blue, ANSI 1 red).
constexpr int AnsiColourIndex(int vga) {
  return kVgaToAnsi[static_cast<std::size_t>(vga & 15)];
}

// What undoes every extension a door may have used: each kind of character back to the
// terminal's font, bright characters in the normal font, the palette reset.
std::string UndoCtermExtras();

}  // namespace appgen
