/*
 * Builds an indexed-colour PNG file in memory: the pixel rows, each prefixed with filter byte 0,
 * are deflated once and cached, and every call wraps that cached stream with fresh IHDR, PLTE,
 * IDAT and IEND chunks. The cache is reused whenever the pixels and width match the last call, so
 * a call that changes only the palette skips compression. The helpers write the big-endian
 * integers and CRC-framed chunks the PNG layout requires.
 */
#include "hosts/terminal/picture/indexed_png.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace appgen {

namespace {

// Writes the four bytes most significant first, as PNG stores every integer.
void AppendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

// The length field counts only the data, while the CRC covers the four type bytes plus the data,
// which is why `start` is taken after the length is written.
void AppendChunk(std::string& out, const char (&type)[5], std::string_view data) {
  AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  // crc32(0, nullptr, 0) is zlib's idiom for the initial CRC value.
  AppendBigEndian(out, static_cast<std::uint32_t>(
                           crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string IndexedPng::Encode(std::span<const std::uint8_t> pixels, int width, int height,
                               std::span<const std::uint32_t, 256> palette) {
  const auto rowBytes = static_cast<std::size_t>(width);
  const std::size_t count = rowBytes * static_cast<std::size_t>(height);
  if (width <= 0 || height <= 0 || pixels.size() < count)
    throw std::invalid_argument("picture smaller than its size");
  // Extra trailing pixels are dropped so the cache comparison and the stored copy see exactly
  // width x height bytes.
  pixels = pixels.first(count);
  // Equal pixels and equal width imply equal height, since the pixel count is width x height, so
  // height needs no separate check; the palette is not in the compressed data and so plays no
  // part.
  if (compressed_.empty() || compressedWidth_ != width ||
      !std::equal(pixels.begin(), pixels.end(), compressedFrom_.begin(), compressedFrom_.end())) {
    // Each row starts with its filter type: 0, none (the rule for palette pictures).
    std::vector<std::uint8_t> filtered;
    // One extra byte a row for the filter type: a 3 x 2 picture becomes 0,p0,p1,p2,0,p3,p4,p5.
    filtered.reserve(count + static_cast<std::size_t>(height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
      filtered.push_back(0);
      const auto line = pixels.subspan(row * rowBytes, rowBytes);
      filtered.insert(filtered.end(), line.begin(), line.end());
    }
    // compressBound gives the worst-case output size; compress2 then overwrites `size` with the
    // real length, which the resize below keeps.
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    compressed_.assign(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed_.data()), &size, filtered.data(),
                  static_cast<uLong>(filtered.size()), Z_BEST_COMPRESSION) != Z_OK)
      throw std::runtime_error("cannot compress a picture");
    compressed_.resize(size);
    compressedFrom_.assign(pixels.begin(), pixels.end());
    compressedWidth_ = width;
  }

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  AppendBigEndian(header, static_cast<std::uint32_t>(width));
  AppendBigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, palette, deflate, standard filters, not interlaced
  AppendChunk(png, "IHDR", header);
  std::string colours;
  colours.reserve(palette.size() * 3);
  // The palette span always has 256 entries, so PLTE always holds 768 bytes, red, green, blue per
  // entry.
  for (const std::uint32_t rgb : palette) {
    colours += static_cast<char>(rgb >> 16 & 0xFF);
    colours += static_cast<char>(rgb >> 8 & 0xFF);
    colours += static_cast<char>(rgb & 0xFF);
  }
  AppendChunk(png, "PLTE", colours);
  AppendChunk(png, "IDAT", compressed_);
  // IEND has no data but still carries a zero length and the CRC of its type.
  AppendChunk(png, "IEND", "");
  return png;
}

}  // namespace appgen
