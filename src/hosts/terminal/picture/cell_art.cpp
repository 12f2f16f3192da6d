#include "hosts/terminal/picture/cell_art.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "pc/bios_fonts.h"

namespace appgen {

namespace {

constexpr std::array<std::uint32_t, 16> kVgaText = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The colours nearest to a cell's halves by the cheaper CIE94 difference are weighed by
// CIEDE2000: the two rank close colours much alike, and the best is almost always
// among these (weighing all gives the title picture a mean difference 0.3% lower).
constexpr std::size_t kShadeCandidates = 8;
constexpr std::size_t kFlatCandidates = 5;

// A shade's dots are seen as dots, not only as their mix, the more so the more its two
// colours differ: red dots on yellow read as a mosaic, not as gold. So a shade costs this
// share of the difference between its colours on top of its mix's difference (without
// it, the title picture's gold lettering falls apart into red, green and yellow dots).
constexpr double kTexture = 0.15;
// A cell in the colours of its neighbour is taken when it is within this much (the two
// halves' differences summed) of the closest.
constexpr double kKinMargin = 2.0;

int ShadeIndex(ArtGlyph glyph) {
  return static_cast<int>(glyph) - static_cast<int>(ArtGlyph::LightShade);
}

// A colour with its chroma, for the CIE94 difference from it.
struct Reference {
  Lab lab;
  double chroma = 0;
};

Reference ReferenceOf(const Lab& lab) {
  return {lab, std::sqrt(lab.a * lab.a + lab.b * lab.b)};
}

// The CIE94 difference (graphic arts) of a colour of chroma `chroma` from the reference:
// no angles, so cheap, and ranks colours much as CIEDE2000 does.
double DeltaE94(const Reference& reference, const Lab& lab, double chroma) {
  const double dl = reference.lab.l - lab.l;
  const double da = reference.lab.a - lab.a;
  const double db = reference.lab.b - lab.b;
  const double dc = reference.chroma - chroma;
  const double dh2 = std::max(da * da + db * db - dc * dc, 0.0);
  const double sc = 1.0 + 0.045 * reference.chroma;
  const double sh = 1.0 + 0.015 * reference.chroma;
  return std::sqrt(dl * dl + dc * dc / (sc * sc) + dh2 / (sh * sh));
}

// Whether two cells show the same colours (a blank only its background, a full block only
// its foreground).
bool SameColours(const ArtCell& one, const ArtCell& other) {
  const auto colours = [](const ArtCell& cell) {
    const std::uint8_t x = cell.glyph == ArtGlyph::Blank ? cell.bg : cell.fg;
    const std::uint8_t y = cell.glyph == ArtGlyph::FullBlock ? cell.fg : cell.bg;
    return std::pair{std::min(x, y), std::max(x, y)};
  };
  return colours(one) == colours(other);
}

LinearRgb Clamped(const LinearRgb& c) {
  return {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0)};
}

// The pixels a cell edge-to-edge range [from, to) covers, each with its covered share.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

Span Covered(double from, double to) {
  Span span;
  span.first = static_cast<int>(std::floor(from));
  for (int pixel = span.first; pixel < to; ++pixel) {
    const double weight = std::min(to, pixel + 1.0) - std::max(from, static_cast<double>(pixel));
    span.weights.push_back(std::max(weight, 0.0));
  }
  return span;
}

}  // namespace

std::uint8_t ArtGlyphCp437(ArtGlyph glyph) {
  constexpr std::array<std::uint8_t, 7> kBytes = {0x20, 0xDF, 0xDC, 0xB0, 0xB1, 0xB2, 0xDB};
  return kBytes[static_cast<std::size_t>(glyph)];
}

char32_t ArtGlyphUnicode(ArtGlyph glyph) {
  constexpr std::array<char32_t, 7> kCharacters = {U' ',      U'\u2580', U'\u2584', U'\u2591',
                                                   U'\u2592', U'\u2593', U'\u2588'};
  return kCharacters[static_cast<std::size_t>(glyph)];
}

ShadeCover VgaShadeCover() {
  constexpr int kLines = 16;
  ShadeCover cover{};
  for (std::size_t shade = 0; shade < cover.size(); ++shade) {
    const std::size_t glyph = 0xB0 + shade;
    int ink = 0;
    for (int line = 0; line < kLines; ++line)
      ink += std::popcount(kBiosFont8x16[glyph * kLines + static_cast<std::size_t>(line)]);
    cover[shade] = static_cast<double>(ink) / (8.0 * kLines);
  }
  return cover;
}

std::span<const std::uint32_t, 16> VgaTextColours() {
  return kVgaText;
}

CellArt::CellArt(const CellArtStyle& style) : style_(style) {
  for (std::size_t c = 0; c < flats_.size(); ++c) {
    flats_[c].linear = ToLinear(kVgaText[c]);
    flats_[c].lab = ToLab(flats_[c].linear);
    flats_[c].chroma = std::sqrt(flats_[c].lab.a * flats_[c].lab.a + flats_[c].lab.b * flats_[c].lab.b);
    background_[c] = style.brightBackgrounds || c < 8;
  }
  for (const ArtGlyph glyph : {ArtGlyph::LightShade, ArtGlyph::MediumShade, ArtGlyph::DarkShade}) {
    const double cover = style.cover[static_cast<std::size_t>(ShadeIndex(glyph))];
    for (std::uint8_t fg = 0; fg < 16; ++fg) {
      for (std::uint8_t bg = 0; bg < 16; ++bg) {
        if (fg == bg || !background_[bg]) continue;
        Shade shade;
        shade.cell = ArtCell{glyph, fg, bg};
        shade.linear = Mix(flats_[fg].linear, flats_[bg].linear, cover);
        shade.lab = ToLab(shade.linear);
        shade.chroma = std::sqrt(shade.lab.a * shade.lab.a + shade.lab.b * shade.lab.b);
        shade.texture = 2 * kTexture * DeltaE2000(flats_[fg].lab, flats_[bg].lab);
        shadeAt_[static_cast<std::size_t>(ShadeIndex(glyph))][fg][bg] = static_cast<int>(shades_.size());
        shades_.push_back(shade);
      }
    }
  }
}

ArtCell CellArt::Choose(const LinearRgb& top, const LinearRgb& bottom) const {
  return Best(ToLab(Clamped(top)), ToLab(Clamped(bottom))).cell;
}

CellArt::Choice CellArt::Kin(const Lab& top, const Lab& bottom, const ArtCell& neighbour) const {
  Choice best{ArtCell{}, 1e300};
  const auto consider = [&best](const ArtCell& cell, double cost) {
    if (cost < best.cost) best = {cell, cost};
  };
  const bool blank = neighbour.glyph == ArtGlyph::Blank;
  const bool full = neighbour.glyph == ArtGlyph::FullBlock;
  const std::uint8_t x = blank ? neighbour.bg : neighbour.fg;
  const std::uint8_t y = full ? neighbour.fg : neighbour.bg;
  const double topX = DeltaE2000(top, flats_[x].lab);
  const double bottomX = DeltaE2000(bottom, flats_[x].lab);
  consider(Flat(x), topX + bottomX);
  if (x == y) return best;
  const double topY = DeltaE2000(top, flats_[y].lab);
  const double bottomY = DeltaE2000(bottom, flats_[y].lab);
  consider(Flat(y), topY + bottomY);
  consider(Halves(x, y), topX + bottomY);
  consider(Halves(y, x), topY + bottomX);
  for (std::size_t shade = 0; shade < 3; ++shade) {
    for (const auto& [ink, paper] : {std::pair{x, y}, std::pair{y, x}}) {
      const int at = shadeAt_[shade][ink][paper];
      if (at < 0) continue;
      const Shade& candidate = shades_[static_cast<std::size_t>(at)];
      consider(candidate.cell, DeltaE2000(top, candidate.lab) + DeltaE2000(bottom, candidate.lab) + candidate.texture);
    }
  }
  return best;
}

ArtCell CellArt::Flat(std::uint8_t colour) const {
  return background_[colour] ? ArtCell{ArtGlyph::Blank, 0, colour}
                             : ArtCell{ArtGlyph::FullBlock, colour, 0};
}

ArtCell CellArt::Halves(std::uint8_t upper, std::uint8_t lower) const {
  if (upper == lower) return Flat(upper);
  return background_[lower] ? ArtCell{ArtGlyph::UpperHalf, upper, lower}
                            : ArtCell{ArtGlyph::LowerHalf, lower, upper};
}

CellArt::Choice CellArt::Best(const Lab& top, const Lab& bottom) const {
  // The flat colours nearest (CIE94) to either half are weighed by CIEDE2000; a colour
  // near one half is weighed for both, so that it can fill the whole cell.
  std::array<double, 16> toTop{};
  std::array<double, 16> toBottom{};
  std::array<bool, 16> weighed{};
  const Reference topReference = ReferenceOf(top);
  const Reference bottomReference = ReferenceOf(bottom);
  for (const Reference* half : {&topReference, &bottomReference}) {
    std::array<std::pair<double, std::size_t>, 16> order{};
    for (std::size_t c = 0; c < 16; ++c)
      order[c] = {DeltaE94(*half, flats_[c].lab, flats_[c].chroma), c};
    std::partial_sort(order.begin(), order.begin() + kFlatCandidates, order.end());
    for (std::size_t n = 0; n < kFlatCandidates; ++n) weighed[order[n].second] = true;
  }
  for (std::size_t c = 0; c < 16; ++c) {
    toTop[c] = weighed[c] ? DeltaE2000(top, flats_[c].lab) : 1e9;
    toBottom[c] = weighed[c] ? DeltaE2000(bottom, flats_[c].lab) : 1e9;
  }
  // One colour, or one a half: a half block needs one of its two as the background.
  double best = 1e300;
  std::size_t upper = 0;
  std::size_t lower = 0;
  for (std::size_t a = 0; a < 16; ++a) {
    for (std::size_t b = 0; b < 16; ++b) {
      const double cost = toTop[a] + toBottom[b];
      if (cost >= best || (a != b && !background_[a] && !background_[b])) continue;
      best = cost;
      upper = a;
      lower = b;
    }
  }
  ArtCell cell = Halves(static_cast<std::uint8_t>(upper), static_cast<std::uint8_t>(lower));

  // A shade shows one colour in both halves: the candidates nearest (CIE94) to both.
  std::array<std::pair<double, std::size_t>, kShadeCandidates> nearest{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < shades_.size(); ++i) {
    const Shade& shade = shades_[i];
    const double distance = DeltaE94(topReference, shade.lab, shade.chroma) +
                            DeltaE94(bottomReference, shade.lab, shade.chroma) + shade.texture;
    if (found < nearest.size()) {
      nearest[found++] = {distance, i};
      std::push_heap(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(found));
    } else if (distance < nearest.front().first) {
      std::pop_heap(nearest.begin(), nearest.end());
      nearest.back() = {distance, i};
      std::push_heap(nearest.begin(), nearest.end());
    }
  }
  for (std::size_t n = 0; n < found; ++n) {
    const Shade& shade = shades_[nearest[n].second];
    const double cost = DeltaE2000(top, shade.lab) + DeltaE2000(bottom, shade.lab) + shade.texture;
    if (cost < best) {
      best = cost;
      cell = shade.cell;
    }
  }
  return {cell, best};
}

void CellArt::Draw(const IndexedPicture& picture, int columns, int rows,
                   std::vector<ArtCell>& cells) const {
  cells.assign(static_cast<std::size_t>(std::max(columns, 0) * std::max(rows, 0)), ArtCell{});
  if (columns <= 0 || rows <= 0) return;
  std::vector<LinearRgb> halves = HalfCells(picture, columns, rows);
  const auto half = [&halves, columns](int column, int halfRow) -> LinearRgb& {
    return halves[static_cast<std::size_t>(halfRow * columns + column)];
  };
  const auto pass = [&](int column, int halfRow, const LinearRgb& error, double weight) {
    if (column < 0 || column >= columns || halfRow >= 2 * rows) return;
    LinearRgb& to = half(column, halfRow);
    const double share = weight * style_.diffusion;
    to = {to.r + error.r * share, to.g + error.g * share, to.b + error.b * share};
  };
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const LinearRgb top = Clamped(half(column, 2 * row));
      const LinearRgb bottom = Clamped(half(column, 2 * row + 1));
      const Lab topLab = ToLab(top);
      const Lab bottomLab = ToLab(bottom);
      Choice choice = Best(topLab, bottomLab);
      // Of cells nearly as close, one in the colours of the cell to the left or above:
      // similar parts of the picture drawn alike, not as a mosaic of near equals (and
      // fewer colour changes to send).
      Choice kin{ArtCell{}, 1e300};
      const ArtCell* left = column > 0 ? &cells[static_cast<std::size_t>(row * columns + column - 1)] : nullptr;
      const ArtCell* above = row > 0 ? &cells[static_cast<std::size_t>((row - 1) * columns + column)] : nullptr;
      for (const ArtCell* neighbour : {left, above}) {
        if (neighbour == nullptr || (neighbour == above && left != nullptr && SameColours(*left, *above)))
          continue;
        const Choice near = Kin(topLab, bottomLab, *neighbour);
        if (near.cost < kin.cost) kin = near;
      }
      if (style_.diffusion <= 0 && kin.cost <= choice.cost + kKinMargin) choice = kin;
      const ArtCell cell = choice.cell;
      cells[static_cast<std::size_t>(row * columns + column)] = cell;
      if (style_.diffusion <= 0) continue;
      const HalfColours shown = Shown(cell, style_.cover);
      const LinearRgb topError{top.r - shown.top.r, top.g - shown.top.g, top.b - shown.top.b};
      const LinearRgb bottomError{bottom.r - shown.bottom.r, bottom.g - shown.bottom.g,
                                  bottom.b - shown.bottom.b};
      // Each half passes its error on in its own half-row to the right, and down: the
      // top half's downward share would land on its own cell's bottom, decided with it,
      // so both go to the next row's top halves.
      const LinearRgb downError{topError.r + bottomError.r, topError.g + bottomError.g,
                                topError.b + bottomError.b};
      pass(column + 1, 2 * row, topError, 7.0 / 16.0);
      pass(column + 1, 2 * row + 1, bottomError, 7.0 / 16.0);
      pass(column - 1, 2 * row + 2, downError, 3.0 / 16.0);
      pass(column, 2 * row + 2, downError, 5.0 / 16.0);
      pass(column + 1, 2 * row + 2, downError, 1.0 / 16.0);
    }
  }
}

HalfColours Shown(const ArtCell& cell, const ShadeCover& cover) {
  const LinearRgb fg = ToLinear(kVgaText[cell.fg & 0x0F]);
  const LinearRgb bg = ToLinear(kVgaText[cell.bg & 0x0F]);
  switch (cell.glyph) {
    case ArtGlyph::Blank:
      return {bg, bg};
    case ArtGlyph::UpperHalf:
      return {fg, bg};
    case ArtGlyph::LowerHalf:
      return {bg, fg};
    case ArtGlyph::FullBlock:
      return {fg, fg};
    case ArtGlyph::LightShade:
    case ArtGlyph::MediumShade:
    case ArtGlyph::DarkShade: {
      const LinearRgb mix = Mix(fg, bg, cover[static_cast<std::size_t>(ShadeIndex(cell.glyph))]);
      return {mix, mix};
    }
  }
  return {bg, bg};
}

std::optional<HalfColours> ShownByGlyph(char32_t unicode, std::uint32_t fgRgb,
                                        std::uint32_t bgRgb, const ShadeCover& cover) {
  const LinearRgb fg = ToLinear(fgRgb);
  const LinearRgb bg = ToLinear(bgRgb);
  const auto both = [](const LinearRgb& c) { return HalfColours{c, c}; };
  switch (unicode) {
    case U' ':
      return both(bg);
    case U'\u2588':
      return both(fg);
    case U'\u2580':
      return HalfColours{fg, bg};
    case U'\u2584':
      return HalfColours{bg, fg};
    case U'\u258C':  // left and right halves: half of each half-cell
    case U'\u2590':
      return both(Mix(fg, bg, 0.5));
    case U'\u2591':
      return both(Mix(fg, bg, cover[0]));
    case U'\u2592':
      return both(Mix(fg, bg, cover[1]));
    case U'\u2593':
      return both(Mix(fg, bg, cover[2]));
    default:
      return std::nullopt;
  }
}

std::vector<LinearRgb> HalfCells(const IndexedPicture& picture, int columns, int rows) {
  std::array<LinearRgb, 256> linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = ToLinear(picture.palette[i]);
  const int halfRows = 2 * rows;
  std::vector<LinearRgb> halves(static_cast<std::size_t>(std::max(columns * halfRows, 0)));
  if (columns <= 0 || rows <= 0 || picture.width <= 0 || picture.height <= 0) return halves;
  std::vector<Span> across(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) {
    const double scale = static_cast<double>(picture.width) / columns;
    across[static_cast<std::size_t>(column)] = Covered(column * scale, (column + 1) * scale);
  }
  for (int halfRow = 0; halfRow < halfRows; ++halfRow) {
    const double scale = static_cast<double>(picture.height) / halfRows;
    const Span down = Covered(halfRow * scale, (halfRow + 1) * scale);
    for (int column = 0; column < columns; ++column) {
      const Span& span = across[static_cast<std::size_t>(column)];
      LinearRgb sum;
      double total = 0;
      for (std::size_t dy = 0; dy < down.weights.size(); ++dy) {
        const int y = std::min(down.first + static_cast<int>(dy), picture.height - 1);
        for (std::size_t dx = 0; dx < span.weights.size(); ++dx) {
          const int x = std::min(span.first + static_cast<int>(dx), picture.width - 1);
          const double weight = down.weights[dy] * span.weights[dx];
          const LinearRgb& c =
              linear[picture.pixels[static_cast<std::size_t>(y * picture.width + x)]];
          sum = {sum.r + c.r * weight, sum.g + c.g * weight, sum.b + c.b * weight};
          total += weight;
        }
      }
      if (total > 0) sum = {sum.r / total, sum.g / total, sum.b / total};
      halves[static_cast<std::size_t>(halfRow * columns + column)] = sum;
    }
  }
  return halves;
}

ArtError MeasureArt(const IndexedPicture& picture, int columns, int rows,
                    std::span<const HalfColours> shown) {
  const std::vector<LinearRgb> halves = HalfCells(picture, columns, rows);
  std::vector<double> differences;
  differences.reserve(halves.size());
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const HalfColours& cell = shown[static_cast<std::size_t>(row * columns + column)];
      const auto at = [&](int halfRow) {
        return halves[static_cast<std::size_t>(halfRow * columns + column)];
      };
      differences.push_back(DeltaE2000(ToLab(at(2 * row)), ToLab(cell.top)));
      differences.push_back(DeltaE2000(ToLab(at(2 * row + 1)), ToLab(cell.bottom)));
    }
  }
  ArtError error;
  if (differences.empty()) return error;
  error.mean = std::accumulate(differences.begin(), differences.end(), 0.0) /
               static_cast<double>(differences.size());
  const auto p95 = differences.begin() +
                   static_cast<std::ptrdiff_t>(std::ceil(0.95 * static_cast<double>(differences.size())) - 1);
  std::nth_element(differences.begin(), p95, differences.end());
  error.p95 = *p95;
  return error;
}

}  // namespace appgen
