/*
 * Encodes a rendered Frame into PNG bytes in memory through libpng, and writes those bytes to a
 * file. EncodePng sends libpng's output into a std::string through a write callback, packs each
 * frame row into 8-bit RGB triples, and turns any libpng error, which arrives by longjmp, into
 * std::runtime_error. WritePng encodes first, so a frame that cannot be encoded never opens the
 * file.
 */
#include "snapshot/png.h"

#include <png.h>

#include <fstream>
#include <string>
#include <stdexcept>
#include <vector>

namespace appgen {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer set by png_set_write_fn is the output string, so each chunk of encoded bytes is
  // appended to it in order.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Output goes to memory, so a flush has nothing to do.
void FlushNothing(png_structp) {}

}  // namespace

std::string EncodePng(const Frame& frame) {
  std::string encoded;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("out of memory making a PNG");
  }
  // Reused for every row, three bytes per pixel: a frame 640 pixels wide gives a 1920-byte row.
  std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
  // libpng reports errors by longjmp; nothing with a destructor lives between here and
  // the end of the writing below except `row` and `encoded`, created before setjmp.
  if (setjmp(png_jmpbuf(png))) {
    // Reached when libpng jumps back on an error; the structs are freed before the C++ exception
    // leaves.
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot make a PNG");
  }
  png_set_write_fn(png, &encoded, AppendBytes, FlushNothing);
  // 8 bits per channel, RGB without alpha, no interlacing.
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width), static_cast<png_uint_32>(frame.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t pixel = frame.At(x, y);
      const std::size_t at = static_cast<std::size_t>(x) * 3;
      // A pixel holds red, green and blue in bits 16-23, 8-15 and 0-7: 0x00AA5500 gives the bytes
      // AA, 55, 00, and the top byte is dropped.
      row[at] = static_cast<png_byte>(pixel >> 16);
      row[at + 1] = static_cast<png_byte>(pixel >> 8);
      row[at + 2] = static_cast<png_byte>(pixel);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return encoded;
}

void WritePng(const Frame& frame, const std::filesystem::path& path) {
  const std::string encoded = EncodePng(frame);
  std::ofstream out(path, std::ios::binary);
  out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
  out.close();
  // The stream state checked after close reports a failure to open, write or close alike.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace appgen
