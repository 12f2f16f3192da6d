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
  // Not a whole mode 13h picture: nothing to draw.
  if (pixels.size() < static_cast<std::size_t>(kSourceWidth * kSourceHeight)) return {};
  std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(kSixelWidth) + ";" +
                    std::to_string(kSixelHeight);
  // One register per distinct colour: entries of the same colour (all of them, in a
  // picture faded to black) are drawn as one.
  std::bitset<256> used;
  for (const std::uint8_t pixel : pixels) used.set(pixel);
  std::array<std::uint8_t, 256> registerOf{};
  std::array<std::uint32_t, 256> registerColour{};
  int registers = 0;
  for (int colour = 0; colour < 256; ++colour) {
    if (!used.test(static_cast<std::size_t>(colour))) continue;
    const auto at = static_cast<std::size_t>(colour * 3);
    const std::uint32_t rgb = static_cast<std::uint32_t>(Percent(dac[at])) << 16 |
                              static_cast<std::uint32_t>(Percent(dac[at + 1])) << 8 |
                              static_cast<std::uint32_t>(Percent(dac[at + 2]));
    int found = 0;
    while (found < registers && registerColour[static_cast<std::size_t>(found)] != rgb) ++found;
    if (found == registers) {
      registerColour[static_cast<std::size_t>(registers++)] = rgb;
      out += '#' + std::to_string(found) + ";2;" + std::to_string(rgb >> 16) + ";" +
             std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF);
    }
    registerOf[static_cast<std::size_t>(colour)] = static_cast<std::uint8_t>(found);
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
        const std::uint8_t colour =
            registerOf[pixels[static_cast<std::size_t>(sourceRow * kSourceWidth + x)]];
        bits[colour][static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << bit);
        inBand.set(colour);
      }
    }
    bool first = true;
    for (int colour = 0; colour < registers; ++colour) {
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
