#include "hosts/terminal/sixel.h"

#include <array>
#include <bitset>

namespace appgen {

namespace {

constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 200;
constexpr int kScale = 2;
constexpr int kBandRows = 6;  // a sixel is six pixels high
// A run this long is shorter as "!count char".
constexpr int kShortestRepeat = 4;

void AppendRun(std::string& out, char sixel, int count) {
  if (count >= kShortestRepeat) {
    out += '!';
    out += std::to_string(count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

// A 6-bit component as a percentage, the unit of sixel colours.
int Percent(std::uint8_t component) {
  return ((component & 63) * 100 + 31) / 63;
}

}  // namespace

std::string EncodeSixel(std::span<const std::uint8_t> pixels,
                        std::span<const std::uint8_t, 768> dac) {
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(kSixelWidth) + ";" +
                    std::to_string(kSixelHeight);
  std::bitset<256> used;
  for (const std::uint8_t pixel : pixels) used.set(pixel);
  for (int colour = 0; colour < 256; ++colour) {
    if (!used.test(static_cast<std::size_t>(colour))) continue;
    const auto at = static_cast<std::size_t>(colour * 3);
    out += '#' + std::to_string(colour) + ";2;" + std::to_string(Percent(dac[at])) + ";" +
           std::to_string(Percent(dac[at + 1])) + ";" + std::to_string(Percent(dac[at + 2]));
  }
  // Each band of six output rows: for each colour in it, the columns' sixels of that
  // colour, then back to the band's start; the next band.
  std::array<std::array<std::uint8_t, kSourceWidth>, 256> bits{};
  for (int top = 0; top < kSixelHeight; top += kBandRows) {
    std::bitset<256> inBand;
    for (auto& row : bits) row.fill(0);
    for (int bit = 0; bit < kBandRows && top + bit < kSixelHeight; ++bit) {
      const int sourceRow = (top + bit) / kScale;
      for (int x = 0; x < kSourceWidth; ++x) {
        const std::uint8_t colour = pixels[static_cast<std::size_t>(sourceRow * kSourceWidth + x)];
        bits[colour][static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << bit);
        inBand.set(colour);
      }
    }
    bool first = true;
    for (int colour = 0; colour < 256; ++colour) {
      if (!inBand.test(static_cast<std::size_t>(colour))) continue;
      if (!first) out += '$';
      first = false;
      out += '#' + std::to_string(colour);
      const auto& row = bits[static_cast<std::size_t>(colour)];
      // Trailing empty sixels need not be sent.
      int end = kSourceWidth;
      while (end > 0 && row[static_cast<std::size_t>(end - 1)] == 0) --end;
      int x = 0;
      while (x < end) {
        const std::uint8_t value = row[static_cast<std::size_t>(x)];
        int run = 1;
        while (x + run < end && row[static_cast<std::size_t>(x + run)] == value) ++run;
        AppendRun(out, static_cast<char>('?' + value), run * kScale);
        x += run;
      }
    }
    if (top + kBandRows < kSixelHeight) out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace appgen
