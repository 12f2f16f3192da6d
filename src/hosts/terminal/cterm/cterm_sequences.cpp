/*
 * Builds the byte strings of CTerm's extensions from plain numbers and bytes. Each function
 * returns a new string and keeps no state. UndoCtermExtras combines AssignFont with the fixed
 * sequences.
 */
#include "hosts/terminal/cterm/cterm_sequences.h"

#include <array>
#include <cstdio>

#include "hosts/base64.h"

namespace appgen {

std::string LoadFont(int slot, std::span<const std::uint8_t> font) {
  return "\x1bPCTerm:Font:" + std::to_string(slot) + ":" + Base64(font) + "\x1b\\";
}

std::string AssignFont(FontUse use, int slot) {
  return "\x1b[" + std::to_string(static_cast<int>(use)) + ";" + std::to_string(slot) + " D";
}

std::string SetPaletteColour(int ansiIndex, std::uint32_t rgb) {
  std::array<char, 32> text{};
  // Each channel is printed as two lower-case hex digits. For example, 0x55AAFF becomes
  // rgb:55/aa/ff.
  std::snprintf(text.data(), text.size(), "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", ansiIndex,
                static_cast<unsigned>((rgb >> 16) & 0xFF), static_cast<unsigned>((rgb >> 8) & 0xFF),
                static_cast<unsigned>(rgb & 0xFF));
  return text.data();
}

std::string UndoCtermExtras() {
  std::string out;
  for (const FontUse use : {FontUse::Normal, FontUse::Bright, FontUse::Blink, FontUse::BrightBlink})
    out += AssignFont(use, kDefaultFontSlot);
  out += kBrightFontOff;
  out += kResetPalette;
  return out;
}

}  // namespace appgen
