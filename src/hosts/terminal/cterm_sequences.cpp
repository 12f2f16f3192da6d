/*
 * Provides Base64 encoding next to the CTerm sequence builders. LoadFont wraps Base64 output in
 * the font-loading string, and the other builders format numbers into fixed sequences.
 */
#include "hosts/terminal/cterm_sequences.h"

#include <array>
#include <cstdio>

namespace appgen {

namespace {

constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Standard alphabet with '=' padding. A 4096-byte font is 1365 full groups, giving 5460 digits,
// plus one leftover byte giving two digits and "==", for 5464 in total. That equals the reserved
// (4096 + 2) / 3 * 4.
std::string Base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (const int shift : {18, 12, 6, 0}) out += kBase64Digits[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes are encoded with the missing bytes taken as zero.
    const std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kBase64Digits[(group >> 18) & 63];
    out += kBase64Digits[(group >> 12) & 63];
    // Two leftover bytes give three digits and one '='. One leftover byte gives two digits and
    // "==".
    out += rest == 2 ? kBase64Digits[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string LoadFont(int slot, std::span<const std::uint8_t> font) {
  return "\x1bPCTerm:Font:" + std::to_string(slot) + ":" + Base64(font) + "\x1b\\";
}

std::string AssignFont(FontUse use, int slot) {
  return "\x1b[" + std::to_string(static_cast<int>(use)) + ";" + std::to_string(slot) + " D";
}

std::string SetPaletteColour(int ansiIndex, std::uint32_t rgb) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", ansiIndex,
                static_cast<unsigned>((rgb >> 16) & 0xFF), static_cast<unsigned>((rgb >> 8) & 0xFF),
                static_cast<unsigned>(rgb & 0xFF));
  return text.data();
}

// Every font use goes back to the default slot before bright mode is turned off and the palette is
// reset.
std::string UndoCtermExtras() {
  std::string out;
  for (const FontUse use : {FontUse::Normal, FontUse::Bright, FontUse::Blink, FontUse::BrightBlink})
    out += AssignFont(use, kDefaultFontSlot);
  out += kBrightFontOff;
  out += kResetPalette;
  return out;
}

}  // namespace appgen
