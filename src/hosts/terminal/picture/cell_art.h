#pragma once
// A picture drawn in text cells of 16 colours as an ANSI artist would draw it: each cell a
// blank, an upper or lower half block, a light, medium or dark shade or a full block, in
// a foreground and a background colour, chosen so that the cell's two halves (top and
// bottom) look as close as they can to the picture's, the difference measured as the eye
// sees it (CIEDE2000). A shade mixes its two colours by the share of the cell its ink
// covers, so a cell can show far more colours than the sixteen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "hosts/terminal/picture/perceived_colour.h"

namespace appgen {

enum class ArtGlyph : std::uint8_t {
  Blank,
  UpperHalf,
  LowerHalf,
  LightShade,
  MediumShade,
  DarkShade,
  FullBlock
};

// The code page 437 byte and the Unicode character of a glyph.
std::uint8_t ArtGlyphCp437(ArtGlyph glyph);
char32_t ArtGlyphUnicode(ArtGlyph glyph);

// One cell: colours are VGA text colour numbers 0-15 (1 blue, 4 red).
struct ArtCell {
  ArtGlyph glyph = ArtGlyph::Blank;
  std::uint8_t fg = 0;
  std::uint8_t bg = 0;
  bool operator==(const ArtCell&) const = default;
};

// The share of its cell the ink of the light, medium and dark shade covers.
using ShadeCover = std::array<double, 3>;
// As the VGA's 8x16 font draws them (the BIOS font's B0h-B2h): the font of the PC, of
// SyncTERM and of the Linux console alike.
ShadeCover VgaShadeCover();

// The sixteen VGA text colours, 0xRRGGBB.
std::span<const std::uint32_t, 16> VgaTextColours();

struct CellArtStyle {
  // False for a BBS terminal: backgrounds are the dark eight only.
  bool brightBackgrounds = true;
  ShadeCover cover = VgaShadeCover();
  // The share of each cell's colour error passed on to the cells to its right and
  // below (Floyd-Steinberg weights); 0 for none.
  double diffusion = 0;
};

// A 256-colour picture: one palette index a pixel, row by row, and the palette (0xRRGGBB).
struct IndexedPicture {
  std::span<const std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  std::span<const std::uint32_t, 256> palette;
};

// What a cell shows in its top and bottom halves.
struct HalfColours {
  LinearRgb top;
  LinearRgb bottom;
};

class CellArt {
 public:
  explicit CellArt(const CellArtStyle& style);

  // The picture in columns x rows cells (row by row), each cell a width / columns by
  // height / rows part of it.
  void Draw(const IndexedPicture& picture, int columns, int rows,
            std::vector<ArtCell>& cells) const;

  // The best cell for halves of these colours, with no error passed on.
  ArtCell Choose(const LinearRgb& top, const LinearRgb& bottom) const;

  const CellArtStyle& Style() const { return style_; }

 private:
  struct Plain {
    LinearRgb linear;
    Lab lab;
    double chroma = 0;
  };
  struct Shade {
    ArtCell cell;
    LinearRgb linear;
    Lab lab;
    double chroma = 0;
    double texture = 0;
  };

  struct Choice {
    ArtCell cell;
    double cost = 0;  // the two halves' differences, summed
  };
  // The closest cell.
  Choice Best(const Lab& top, const Lab& bottom) const;
  // The closest cell in the colours of `neighbour`.
  Choice Kin(const Lab& top, const Lab& bottom, const ArtCell& neighbour) const;
  // A cell of one colour, and one of an upper and a lower half.
  ArtCell Flat(std::uint8_t colour) const;
  ArtCell Halves(std::uint8_t upper, std::uint8_t lower) const;

  CellArtStyle style_;
  std::array<Plain, 16> flats_{};
  std::array<bool, 16> background_{};  // whether a colour may be a background
  std::vector<Shade> shades_;
  // Where each shade (light, medium, dark) of each ink on each paper is in shades_, or -1.
  std::array<std::array<std::array<int, 16>, 16>, 3> shadeAt_ = [] {
    std::array<std::array<std::array<int, 16>, 16>, 3> none{};
    for (auto& byInk : none)
      for (auto& byPaper : byInk) byPaper.fill(-1);
    return none;
  }();
};

// What a cell shows, in linear light.
HalfColours Shown(const ArtCell& cell, const ShadeCover& cover);
// The same for a cell drawn by other means: a glyph among the blank, the half blocks
// (upper, lower, left, right), the shades and the full block, in these colours
// (0xRRGGBB); nothing for any other glyph.
std::optional<HalfColours> ShownByGlyph(char32_t unicode, std::uint32_t fg, std::uint32_t bg,
                                        const ShadeCover& cover);

// The picture's half-cells (columns x 2 rows, row by row), each the average of the
// pixels it covers in linear light.
std::vector<LinearRgb> HalfCells(const IndexedPicture& picture, int columns, int rows);

// How far what the cells show lies from the picture: the CIEDE2000 difference of every
// half-cell, its mean and its 95th percentile.
struct ArtError {
  double mean = 0;
  double p95 = 0;
};
ArtError MeasureArt(const IndexedPicture& picture, int columns, int rows,
                    std::span<const HalfColours> shown);

}  // namespace appgen
