/*
 * Converts between Unicode and code page 437 through kCp437Glyphs, and encodes and decodes UTF-8.
 * UnicodeToCp437 and NextUtf8 feed keyboard text input, and Cp437ToUtf8 builds UTF-8 output
 * through AppendUtf8.
 */
#include "pc/cp437.h"

namespace appgen {

std::optional<std::uint8_t> UnicodeToCp437(char32_t c) {
  // Printable ASCII maps to itself. Other code points are searched only among bytes 80h-FFh.
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  for (int code = 0x80; code < 0x100; ++code) {
    // The first matching byte wins.
    if (kCp437Glyphs[code] == c) return static_cast<std::uint8_t>(code);
  }
  // Look-alikes that keyboards and input methods produce for the same glyphs.
  switch (c) {
    case 0x03B2: return 0xE1;  // beta for sharp s
    case 0x03BC: return 0xE6;  // micro sign
    case 0x2126: return 0xEA;  // ohm sign
    case 0x2205: return 0xED;  // empty set
    case 0x2208: return 0xEE;  // element of
    case 0x2713: return 0xFB;  // check mark
    default: return std::nullopt;
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3h A9h.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  // Each byte gives exactly one code point, so the reserve is a lower bound.
  for (const char c : text) AppendUtf8(utf8, kCp437Glyphs[static_cast<unsigned char>(c)]);
  return utf8;
}

// Needs pos < text.size(). Each call moves pos on by at least one byte, so a loop over the text
// ends.
char32_t NextUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last continuation byte would sit at pos + extra. A lead byte with too few bytes after it
  // ends the text and gives FFFDh.
  if (pos + static_cast<std::size_t>(extra) >= text.size()) {
    pos = text.size();
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(pos + static_cast<std::size_t>(i));
    if ((next & 0xC0) != 0x80) {
      // pos stops on the bad byte, so the next call reads it again as a lead byte.
      pos += static_cast<std::size_t>(i);
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace appgen
