/*
 * Encodes bytes as standard Base64 with '=' padding, four digits for every three bytes.
 */
#include "hosts/base64.h"

#include <string_view>

namespace appgen {

namespace {

constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make a 24-bit number, read as four 6-bit digits, highest first.
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (const int shift : {18, 12, 6, 0}) out += kBase64Digits[(group >> shift) & 63];
  }
  // The last one or two bytes are padded with zero bits: one byte gives two digits and "==", two
  // give three digits and "=". The byte 4Dh gives "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kBase64Digits[(group >> 18) & 63];
    out += kBase64Digits[(group >> 12) & 63];
    out += rest == 2 ? kBase64Digits[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace appgen
