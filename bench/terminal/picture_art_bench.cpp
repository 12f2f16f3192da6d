// How close the 16-colour title picture comes to the picture: the CIEDE2000 difference of
// every half-cell (mean, 95th percentile) for what the terminal front-end draws in ANSI
// 16 colours and in ANSI-BBS colours at 80x25 and 80x24, and the cell converter with
// several strengths of error diffusion; and how long a drawing takes.
//
//   picture_art_bench [DATA_FOLDER [IMAGE_FOLDER]]
//
// With IMAGE_FOLDER, each drawing also goes there as a PPM image in the VGA's 8x16 font.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/terminal/picture/picture.h"
#include "hosts/terminal/picture/cell_art.h"
#include "pc/adapter.h"
#include "pc/bios_fonts.h"
#include "pc/cp437.h"
#include "pc/renderer.h"

namespace {

using namespace appgen;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the front-end's cells show, through the VGA's colours for the ANSI numbers.
std::vector<HalfColours> ShownCells(const CellGrid& cells) {
  std::vector<HalfColours> shown;
  const auto colours = VgaTextColours();
  const auto rgb = [&colours](TermColour c) {
    return colours[kVgaToAnsi[c & 0x0F]];  // the order swap is its own inverse
  };
  for (const TermCell& cell : cells.cells) {
    char32_t glyph = cell.glyph;
    if (glyph == 0xDF) glyph = U'\u2580';
    if (glyph == 0xDC) glyph = U'\u2584';
    if (glyph == 0xDB) glyph = U'\u2588';
    if (glyph >= 0xB0 && glyph <= 0xB2) glyph = U'\u2591' + (glyph - 0xB0);
    if (glyph == 0xDD) glyph = U'\u258C';
    if (glyph == 0xDE) glyph = U'\u2590';
    const TermColour fg = cell.fg == kAnyColour ? cell.bg : cell.fg;
    const auto halves = ShownByGlyph(glyph, rgb(fg), rgb(cell.bg), VgaShadeCover());
    if (!halves) std::fprintf(stderr, "unexpected glyph %X\n", static_cast<unsigned>(cell.glyph));
    shown.push_back(halves.value_or(HalfColours{}));
  }
  return shown;
}

// The cells as the VGA would show them in its 8x16 font (8 dots wide), as a PPM image.
void WriteImage(const std::string& path, const CellGrid& cells) {
  std::ofstream out(path, std::ios::binary);
  out << "P6 " << cells.columns * 8 << ' ' << cells.rows * 16 << " 255\n";
  const auto colours = VgaTextColours();
  for (int y = 0; y < cells.rows * 16; ++y) {
    for (int x = 0; x < cells.columns * 8; ++x) {
      const TermCell& cell = cells.At(x / 8, y / 16);
      char32_t glyph = cell.glyph;
      for (std::size_t byte = 0x80; byte < 0x100 && glyph > 0xFF; ++byte)
        if (kCp437Glyphs[byte] == glyph) glyph = static_cast<char32_t>(byte);
      const std::uint8_t line =
          kBiosFont8x16[static_cast<std::size_t>(glyph & 0xFF) * 16 + static_cast<std::size_t>(y % 16)];
      const bool ink = (line >> (7 - x % 8) & 1) != 0;
      const TermColour fg = cell.fg == kAnyColour ? cell.bg : cell.fg;
      const std::uint32_t rgb = colours[kVgaToAnsi[(ink ? fg : cell.bg) & 0x0F]];
      out.put(static_cast<char>(rgb >> 16)).put(static_cast<char>(rgb >> 8)).put(static_cast<char>(rgb));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : APPGEN_SOURCE_DIR "/data";
  const std::string images = argc > 2 ? argv[2] : "";
  const std::string pixels = Read(folder + "/corvo.dat");
  const std::string palette = Read(folder + "/corvo.pal");
  if (pixels.size() < Adapter::kGraphicsPixels || palette.size() < 768) {
    std::fprintf(stderr, "no title picture in %s\n", folder.c_str());
    return 1;
  }
  Adapter adapter;
  adapter.SetMode(VideoMode::Graphics256);
  std::copy_n(pixels.begin(), Adapter::kGraphicsPixels, adapter.GraphicsMemory().begin());
  for (int entry = 0; entry < 256; ++entry) {
    const auto at = static_cast<std::size_t>(entry * 3);
    adapter.SetDacEntry(entry, static_cast<std::uint8_t>(palette[at]),
                        static_cast<std::uint8_t>(palette[at + 1]),
                        static_cast<std::uint8_t>(palette[at + 2]));
  }
  std::array<std::uint32_t, 256> colours{};
  for (int entry = 0; entry < 256; ++entry)
    colours[static_cast<std::size_t>(entry)] = DacColour(adapter, entry);
  const IndexedPicture picture{adapter.GraphicsMemory().first(Adapter::kGraphicsPixels), 320, 200,
                               colours};

  for (const int rows : {25, 24}) {
    for (const auto& [mode, name] : {std::pair{ColourMode::Ansi16, "ANSI 16 colours"},
                                     std::pair{ColourMode::AnsiBbs, "ANSI-BBS"}}) {
      PictureRenderer renderer(mode, OutputEncoding::Utf8);
      CellGrid cells;
      const auto start = std::chrono::steady_clock::now();
      renderer.RenderCells(adapter, 80, rows, cells);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const ArtError error = MeasureArt(picture, 80, rows, ShownCells(cells));
      if (!images.empty())
        WriteImage(images + "/front_end_" + std::to_string(rows) + (mode == ColourMode::AnsiBbs ? "_bbs" : "_16") + ".ppm", cells);
      std::printf("80x%d %-16s front-end        mean %5.2f  p95 %5.2f  %6.1f ms\n", rows, name,
                  error.mean, error.p95, ms);
      for (const double diffusion : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const CellArt art({mode == ColourMode::Ansi16, VgaShadeCover(), diffusion});
        std::vector<ArtCell> drawn;
        const auto begin = std::chrono::steady_clock::now();
        art.Draw(picture, 80, rows, drawn);
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        std::vector<HalfColours> shown;
        for (const ArtCell& cell : drawn) shown.push_back(Shown(cell, art.Style().cover));
        const ArtError e = MeasureArt(picture, 80, rows, shown);
        std::printf("80x%d %-16s cells, diffusion %.2f  mean %5.2f  p95 %5.2f  %6.1f ms\n", rows, name,
                    diffusion, e.mean, e.p95, took);
      }
    }
  }
  return 0;
}
