/*
 * Encodes palette indices as sixels, scaled to the asked size by nearest pixel. SixelBand does the
 * work for any span of output rows, and SixelImage is the span of all of them. Registers are
 * defined only for colours the rows use. Each six-row band is then written colour by colour, and
 * AppendRow shortens runs into repeats.
 */
#include "hosts/terminal/picture/sixel_image.h"

#include <array>
#include <stdexcept>
#include <vector>

namespace appgen {

namespace {

constexpr int kBand = 6;  // pixel rows a sixel covers

// A colour component 0-255 as the percentage a colour register takes.
int Percent(std::uint32_t rgb, int shift) {
  // Rounds to the nearest percent: 255 gives (25500+127)/255 = 100, and 128 gives 12927/255 = 50.
  return (static_cast<int>(rgb >> shift & 0xFF) * 100 + 127) / 255;
}

// One colour's sixels across a band, ending where the colour last appears, with runs of
// four or more as a repeat.
void AppendRow(const std::vector<std::uint8_t>& sixels, std::string& out) {
  // Trailing zero sixels are dropped, since pixels left undrawn keep the background (P2 1).
  std::size_t end = sixels.size();
  while (end > 0 && sixels[end - 1] == 0) --end;
  for (std::size_t at = 0; at < end;) {
    std::size_t run = at + 1;
    while (run < end && sixels[run] == sixels[at]) ++run;
    const std::size_t count = run - at;
    // A sixel is '?' (3Fh) plus its six bits, bit 0 the band's top row: bits 000101 give 'D'.
    const char sixel = static_cast<char>('?' + sixels[at]);
    // Shorter runs go as they stand, since a repeat is no shorter: three 'A's as "AAA", five as
    // "!5A".
    if (count >= 4) {
      out += '!';
      out += std::to_string(count);
      out += sixel;
    } else {
      out.append(count, sixel);
    }
    at = run;
  }
}

}  // namespace

std::array<std::uint8_t, 256> FirstEntryOfEachColour(std::span<const std::uint32_t, 256> palette) {
  std::array<std::uint8_t, 256> first{};
  for (std::size_t entry = 0; entry < first.size(); ++entry) {
    first[entry] = static_cast<std::uint8_t>(entry);
    for (std::size_t earlier = 0; earlier < entry; ++earlier) {
      if (palette[earlier] == palette[entry]) {
        first[entry] = static_cast<std::uint8_t>(earlier);
        break;
      }
    }
  }
  return first;
}

std::string SixelImage(std::span<const std::uint8_t> indices, int sourceWidth, int sourceHeight,
                       std::span<const std::uint32_t, 256> palette, int width, int height) {
  return SixelBand(indices, sourceWidth, sourceHeight, palette, width, height, 0, height);
}

std::string SixelBand(std::span<const std::uint8_t> indices, int sourceWidth, int sourceHeight,
                      std::span<const std::uint32_t, 256> palette, int width, int height, int top,
                      int bottom) {
  // Throws rather than writing a short or empty image when sizes or rows are out of range or the
  // indices are too few.
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0 || top < 0 ||
      bottom > height || top >= bottom ||
      indices.size() <
          static_cast<std::size_t>(sourceWidth) * static_cast<std::size_t>(sourceHeight))
    throw std::invalid_argument("no picture to draw");
  const auto w = static_cast<std::size_t>(width);
  std::vector<int> sourceColumn(w);
  // Each output column's source column is worked out once: 320 into 640 maps x=5 to 5*320/640 = 2.
  for (std::size_t x = 0; x < w; ++x)
    sourceColumn[x] = static_cast<int>(static_cast<long>(x) * sourceWidth / width);
  const auto pixel = [&](std::size_t x, int y) {
    const long row = static_cast<long>(y) * sourceHeight / height;
    return indices[static_cast<std::size_t>(row * sourceWidth + sourceColumn[x])];
  };

  // Pixel aspect 1:1 (P1 0 with the raster attributes), pixels not drawn keep the
  // background (P2 1), then the size.
  std::string out =
      "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(bottom - top);
  std::array<bool, 256> used{};
  // Marks the colours these rows use, so that only their registers are defined.
  for (int y = top; y < bottom; ++y) {
    for (std::size_t x = 0; x < w; ++x) used[pixel(x, y)] = true;
  }
  for (std::size_t colour = 0; colour < used.size(); ++colour) {
    if (!used[colour]) continue;
    const std::uint32_t rgb = palette[colour];
    out += "#" + std::to_string(colour) + ";2;" + std::to_string(Percent(rgb, 16)) + ";" +
           std::to_string(Percent(rgb, 8)) + ";" + std::to_string(Percent(rgb, 0));
  }

  std::array<int, 256> slot{};
  std::vector<std::vector<std::uint8_t>> rows;  // a band's sixels, one row per colour in it
  std::vector<std::uint8_t> colours;            // the colour of each row
  for (int band = top; band < bottom; band += kBand) {
    // slot maps a colour to its row in this band; rows only grows across bands, and each reused
    // row is cleared by assign.
    slot.fill(-1);
    colours.clear();
    for (int line = 0; line < kBand && band + line < bottom; ++line) {
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t colour = pixel(x, band + line);
        if (slot[colour] < 0) {
          slot[colour] = static_cast<int>(colours.size());
          colours.push_back(colour);
          if (rows.size() < colours.size()) rows.emplace_back();
          rows[colours.size() - 1].assign(w, 0);
        }
        rows[static_cast<std::size_t>(slot[colour])][x] |= static_cast<std::uint8_t>(1 << line);
      }
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
      // '$' returns to the band's left edge to overlay the next colour, and '-' then moves down
      // six rows.
      if (i > 0) out += '$';  // back to the band's start for the next colour
      out += "#" + std::to_string(colours[i]);
      AppendRow(rows[i], out);
    }
    out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace appgen
