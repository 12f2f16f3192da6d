/*
 * Turns the adapter's 320x200 indexed picture into terminal output. TakePixels maps graphics
 * memory through a 256-entry palette into the RGBA buffer and records the picture as drawn.
 * RenderCells then either draws 16-colour cell art or feeds that buffer to a cached chafa canvas
 * for 256- and 24-bit half blocks. RenderImage and Band first reduce the pixels to indices, then
 * encode them as a kitty PNG or as sixels. The drawn and watched copies each hold the colour table
 * followed by graphics memory; Matches compares them with the adapter for Changed and Watch. Band
 * gives nothing until TakeBands has filled the indices.
 */
#include "hosts/terminal/picture/picture.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "hosts/base64.h"
#include "hosts/terminal/picture/sixel_image.h"
#include "hosts/terminal/terminal_port.h"
#include "pc/cp437.h"
#include "pc/renderer.h"

namespace appgen {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// Room for the colour table at the front of each picture copy; CopyPicture and Matches both put
// graphics memory right after it.
constexpr int kDacBytes = 768;

// One overload per chafa type lets a single ChafaPtr alias release any of the three; each call
// drops one reference.
struct ChafaDeleter {
  void operator()(ChafaSymbolMap* p) const { chafa_symbol_map_unref(p); }
  void operator()(ChafaCanvasConfig* p) const { chafa_canvas_config_unref(p); }
  void operator()(ChafaCanvas* p) const { chafa_canvas_unref(p); }
};
template <typename T>
using ChafaPtr = std::unique_ptr<T, ChafaDeleter>;

// The 16-colour modes get a fallback here, but RenderCells sends them to RenderArt before a canvas
// is built.
ChafaCanvasMode CanvasMode(ColourMode colours) {
  switch (colours) {
    case ColourMode::TrueColour:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case ColourMode::Xterm256:
      return CHAFA_CANVAS_MODE_INDEXED_240;  // leaves out 0-15, whose colours vary
    case ColourMode::Ansi16:
    case ColourMode::AnsiBbs:
      break;  // cell art
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
}

// The picture as it stands: the colour table, then the graphics memory.
void CopyPicture(const Adapter& adapter, std::vector<std::uint8_t>& copy) {
  // Resizing first makes the copy work whether the vector was empty or held an earlier picture.
  copy.resize(kDacBytes + Adapter::kGraphicsPixels);
  const auto dac = adapter.DacTable();
  std::copy(dac.begin(), dac.end(), copy.begin());
  const auto memory = adapter.GraphicsMemory();
  std::memcpy(copy.data() + kDacBytes, memory.data(), Adapter::kGraphicsPixels);
}

bool SixteenColours(ColourMode colours) {
  return colours == ColourMode::Ansi16 || colours == ColourMode::AnsiBbs;
}

CellArtStyle ArtStyle(ColourMode colours) {
  CellArtStyle style;
  // Under AnsiBbs only colours 0-7 may be backgrounds; SameLooks uses this to reject swaps that
  // would need a bright background.
  style.brightBackgrounds = colours != ColourMode::AnsiBbs;
  return style;
}

// The ways a cell can be drawn with the same look: a blank or a full block, a half block
// or the other with the colours swapped, a shade or its opposite.
std::array<ArtCell, 2> SameLooks(const ArtCell& cell, bool brightBackgrounds) {
  // Whether a colour may be used as a background: any colour when bright backgrounds are allowed,
  // else only 0-7.
  const auto background = [brightBackgrounds](std::uint8_t colour) {
    return brightBackgrounds || colour < 8;
  };
  ArtCell other = cell;
  switch (cell.glyph) {
    case ArtGlyph::Blank:
      // A blank's background is already a background colour, so the full block in it is always
      // allowed.
      other = {ArtGlyph::FullBlock, cell.bg, cell.bg};
      break;
    case ArtGlyph::FullBlock:
      // Example: under AnsiBbs a full block in colour 12 has no blank form, since 12 cannot be a
      // background.
      if (background(cell.fg)) other = {ArtGlyph::Blank, cell.fg, cell.fg};
      break;
    case ArtGlyph::UpperHalf:
    case ArtGlyph::LowerHalf:
      if (background(cell.fg)) {
        other = {cell.glyph == ArtGlyph::UpperHalf ? ArtGlyph::LowerHalf : ArtGlyph::UpperHalf,
                 cell.bg, cell.fg};
      }
      break;
    case ArtGlyph::LightShade:
    case ArtGlyph::DarkShade:
      if (background(cell.fg)) {
        other = {cell.glyph == ArtGlyph::LightShade ? ArtGlyph::DarkShade : ArtGlyph::LightShade,
                 cell.bg, cell.fg};
      }
      break;
    case ArtGlyph::MediumShade:
      if (background(cell.fg)) other = {ArtGlyph::MediumShade, cell.bg, cell.fg};
      break;
  }
  // When no other form is allowed, `other` is still the cell, so both entries are the same.
  return {cell, other};
}

bool Matches(const std::vector<std::uint8_t>& copy, const Adapter& adapter) {
  // An empty copy (nothing drawn yet, or cleared by SetColours) never matches, so Changed reports
  // true.
  if (copy.empty()) return false;
  const auto dac = adapter.DacTable();
  if (!std::equal(dac.begin(), dac.end(), copy.begin())) return false;
  const auto memory = adapter.GraphicsMemory();
  return std::memcmp(copy.data() + kDacBytes, memory.data(), Adapter::kGraphicsPixels) == 0;
}

}  // namespace

// The canvas is kept between frames along with the geometry and mode it was built for, so it is
// rebuilt only when these change.
struct PictureRenderer::Chafa {
  ChafaPtr<ChafaSymbolMap> symbols;
  ChafaPtr<ChafaCanvas> cells;
  int cellsColumns = 0;
  int cellsRows = 0;
  ChafaCanvasMode cellsMode = CHAFA_CANVAS_MODE_TRUECOLOR;
};

PictureRenderer::PictureRenderer(ColourMode colours, OutputEncoding encoding)
    : colours_(colours),
      encoding_(encoding),
      chafa_(std::make_unique<Chafa>()),
      art_(ArtStyle(colours)) {
  // The canvas is small; a pool of threads would cost more than it saves.
  chafa_set_n_threads(1);
  chafa_->symbols.reset(chafa_symbol_map_new());
  // Only the vertical-half and space symbol tags are added, so the canvas draws from those shapes
  // alone.
  chafa_symbol_map_add_by_tags(
      chafa_->symbols.get(),
      static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_VHALF | CHAFA_SYMBOL_TAG_SPACE));
  // Four bytes (R, G, B, A) per pixel of the 320x200 picture.
  pixels_.resize(static_cast<std::size_t>(kWidth * kHeight * 4));
}

PictureRenderer::~PictureRenderer() = default;

void PictureRenderer::SetColours(ColourMode colours) {
  colours_ = colours;
  art_ = CellArt(ArtStyle(colours));
  // Dropping the canvas and the drawn copy forces a rebuild in the new mode and makes the next
  // Changed true.
  chafa_->cells.reset();
  chafa_->cellsColumns = 0;
  chafa_->cellsRows = 0;
  drawn_.clear();
}

bool PictureRenderer::Changed(const Adapter& adapter) const {
  return !Matches(drawn_, adapter);
}

void PictureRenderer::Watch(const Adapter& adapter, std::int64_t frame) {
  // changedFrame_ moves only when the picture differs from the last look, so Settled turns true
  // once a later frame is asked about with no change seen.
  if (Matches(watched_, adapter)) return;
  CopyPicture(adapter, watched_);
  changedFrame_ = frame;
}

void PictureRenderer::MarkDrawn(const Adapter& adapter) {
  CopyPicture(adapter, drawn_);
}

void PictureRenderer::TakePixels(const Adapter& adapter) {
  std::array<std::uint32_t, 256> colours{};
  // Each colour table entry is turned into 0xRRGGBB by DacColour, then rendered as if given by the
  // caller.
  for (int entry = 0; entry < 256; ++entry) colours[static_cast<std::size_t>(entry)] = DacColour(adapter, entry);
  TakePixels(adapter, colours);
}

void PictureRenderer::TakePixels(const Adapter& adapter,
                                 std::span<const std::uint32_t, 256> colours) {
  // Recording the picture as drawn here means every rendering path that takes pixels also updates
  // what Changed compares with.
  MarkDrawn(adapter);
  std::copy(colours.begin(), colours.end(), palette_.begin());
  const auto memory = adapter.GraphicsMemory();
  for (std::size_t i = 0; i < Adapter::kGraphicsPixels; ++i) {
    // Each memory byte picks a palette entry; the 0x00RRGGBB value is split into R, G, B with an
    // opaque alpha.
    const std::uint32_t rgb = palette_[memory[i]];
    pixels_[i * 4] = static_cast<std::uint8_t>(rgb >> 16);
    pixels_[i * 4 + 1] = static_cast<std::uint8_t>(rgb >> 8);
    pixels_[i * 4 + 2] = static_cast<std::uint8_t>(rgb);
    pixels_[i * 4 + 3] = 0xFF;
  }
}

void PictureRenderer::RenderCells(const Adapter& adapter, int columns, int rows, CellGrid& cells,
                                  bool passing) {
  std::array<std::uint32_t, 256> colours{};
  for (int entry = 0; entry < 256; ++entry) colours[static_cast<std::size_t>(entry)] = DacColour(adapter, entry);
  RenderCells(adapter, colours, columns, rows, cells, passing);
}

void PictureRenderer::RenderCells(const Adapter& adapter,
                                  std::span<const std::uint32_t, 256> colours, int columns,
                                  int rows, CellGrid& cells, bool passing) {
  cells.Reset(columns, rows);
  // A passing step is honoured only in true colour; in every other mode it is forced off and
  // recorded as such.
  passing = passing && colours_ == ColourMode::TrueColour;
  drawnPassing_ = passing;
  // A passing step draws in the indexed 240 mode, so the raw colours read later are xterm indices
  // tagged with kPaletteColour.
  const ChafaCanvasMode mode = passing ? CHAFA_CANVAS_MODE_INDEXED_240 : CanvasMode(colours_);
  // Pixels are taken before the size check so the picture counts as drawn even for an empty grid.
  TakePixels(adapter, colours);
  if (columns <= 0 || rows <= 0) return;
  if (SixteenColours(colours_)) {
    RenderArt(adapter, columns, rows, cells);
    return;
  }
  if (!chafa_->cells || chafa_->cellsColumns != columns || chafa_->cellsRows != rows ||
      chafa_->cellsMode != mode) {
    ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
    chafa_canvas_config_set_geometry(config.get(), columns, rows);
    chafa_canvas_config_set_canvas_mode(config.get(), mode);
    chafa_canvas_config_set_symbol_map(config.get(), chafa_->symbols.get());
    chafa_canvas_config_set_color_space(config.get(), CHAFA_COLOR_SPACE_RGB);
    chafa_canvas_config_set_color_extractor(config.get(), CHAFA_COLOR_EXTRACTOR_AVERAGE);
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_NONE);
    // No preprocessing, no dithering, the average colour extractor and the lowest work factor keep
    // each cell's colours a plain average of its pixels.
    chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
    chafa_canvas_config_set_work_factor(config.get(), 0.0f);
    chafa_->cells.reset(chafa_canvas_new(config.get()));
    chafa_->cellsColumns = columns;
    chafa_->cellsRows = rows;
    chafa_->cellsMode = mode;
  }
  ChafaCanvas* canvas = chafa_->cells.get();
  // Rows are kWidth * 4 bytes apart in the RGBA buffer.
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels_.data(), kWidth,
                               kHeight, kWidth * 4);
  // In code page 437, 0xDF is the upper half block and 0xDC the lower.
  const char32_t upperHalf = encoding_ == OutputEncoding::Cp437 ? 0xDF : U'\u2580';
  const char32_t lowerHalf = encoding_ == OutputEncoding::Cp437 ? 0xDC : U'\u2584';
  for (int row = 0; row < rows; ++row) {
    const TermCell* previous = nullptr;
    for (int column = 0; column < columns; ++column) {
      const gunichar symbol = chafa_canvas_get_char_at(canvas, column, row);
      gint fg = 0;
      gint bg = 0;
      // Raw colours: packed RGB in true colour, the palette index in the indexed modes.
      chafa_canvas_get_raw_colors_at(canvas, column, row, &fg, &bg);
      TermCell& cell = cells.At(column, row);
      const TermColour tag = passing ? kPaletteColour : 0;
      // A negative raw colour is stored as 0 before the tag is added.
      cell.bg = static_cast<TermColour>(std::max(bg, 0)) | tag;
      cell.fg = static_cast<TermColour>(std::max(fg, 0)) | tag;
      if (symbol == U'\u2580' || symbol == U'\u2584') {
        // Either half block can draw the cell, with the colours swapped; take the one
        // that keeps more of the previous cell's colours (fewer colour changes to send).
        const TermColour top = symbol == U'\u2580' ? cell.fg : cell.bg;
        const TermColour bottom = symbol == U'\u2580' ? cell.bg : cell.fg;
        const auto kept = [previous](TermColour f, TermColour b) {
          return previous == nullptr ? 0 : (previous->fg == f) + (previous->bg == b);
        };
        // Example: the previous cell has fg A and bg B, chafa gives an upper half with top B and
        // bottom A; keptUpper is 0 and keptLower is 2, so a lower half with fg A and bg B is
        // drawn.
        const int keptLower = kept(bottom, top);
        const int keptUpper = kept(top, bottom);
        // On a tie, including every row's first cell where both scores are 0, chafa's own symbol
        // stays.
        const bool lower = keptLower == keptUpper ? symbol == U'\u2584' : keptLower > keptUpper;
        cell.glyph = lower ? lowerHalf : upperHalf;
        cell.fg = lower ? bottom : top;
        cell.bg = lower ? top : bottom;
      } else {
        cell.glyph =
            encoding_ == OutputEncoding::Cp437 ? UnicodeToCp437(symbol).value_or(' ') : symbol;
        // A blank's foreground does not show: let it cost no colour change.
        if (cell.glyph == U' ') cell.fg = kAnyColour;
      }
      // `previous` restarts as null on each row, so a row's first cell is never chosen to suit the
      // row above's last.
      previous = &cell;
    }
  }
}

void PictureRenderer::RenderArt(const Adapter& adapter, int columns, int rows, CellGrid& cells) {
  // Uses palette_ as TakePixels left it, so RenderArt must run after TakePixels, as RenderCells
  // does.
  const IndexedPicture picture{adapter.GraphicsMemory().first(Adapter::kGraphicsPixels), kWidth,
                               kHeight, palette_};
  // Fills artCells_ row by row, columns cells to a row.
  art_.Draw(picture, columns, rows, artCells_);
  const bool brightBackgrounds = art_.Style().brightBackgrounds;
  for (int row = 0; row < rows; ++row) {
    const TermCell* previous = nullptr;
    for (int column = 0; column < columns; ++column) {
      const ArtCell& art = artCells_[static_cast<std::size_t>(row * columns + column)];
      // Of the ways to draw the cell, the one that keeps more of the previous cell's
      // colours: fewer colour changes to send.
      ArtCell chosen = art;
      // Starting below any possible score means the first form always wins at least once; the
      // strict comparison keeps the earlier form on ties.
      int keptMost = -1;
      for (const ArtCell& way : SameLooks(art, brightBackgrounds)) {
        // A blank's foreground and a full block's background do not show.
        const bool anyFg = way.glyph == ArtGlyph::Blank;
        const bool anyBg = way.glyph == ArtGlyph::FullBlock;
        const int kept =
            previous == nullptr
                ? 0
                : (anyFg || previous->fg == kVgaToAnsi[way.fg]) + (anyBg || previous->bg == kVgaToAnsi[way.bg]);
        if (kept > keptMost) {
          keptMost = kept;
          chosen = way;
        }
      }
      TermCell& cell = cells.At(column, row);
      cell.glyph = encoding_ == OutputEncoding::Cp437 ? ArtGlyphCp437(chosen.glyph)
                                                      : ArtGlyphUnicode(chosen.glyph);
      // What does not show costs no colour change.
      cell.fg = chosen.glyph == ArtGlyph::Blank ? kAnyColour : kVgaToAnsi[chosen.fg];
      // A full block's background takes the previous cell's, so it costs no change; a row's first
      // cell uses its own.
      cell.bg = chosen.glyph == ArtGlyph::FullBlock && previous != nullptr ? previous->bg
                                                                           : kVgaToAnsi[chosen.bg];
      previous = &cell;
    }
  }
}

std::string PictureRenderer::RenderImage(const Adapter& adapter, GraphicsProtocol protocol,
                                         int columns, int rows, int cellWidth, int cellHeight) {
  // Pixels, palette and the drawn copy are updated even when no image is returned.
  TakePixels(adapter);
  if (protocol == GraphicsProtocol::HalfBlocks || columns <= 0 || rows <= 0) return {};
  columns = std::min(columns, kLargestColumns);
  rows = std::min(rows, kLargestRows);
  TakeIndices(adapter);
  // Kitty gets the picture at 320x200 and the cell counts; the terminal does the scaling.
  if (protocol == GraphicsProtocol::Kitty) return KittyImage(columns, rows, indices_);
  // A sixel image is made at its full size in pixels: never larger than a screen can be.
  cellWidth = std::clamp(cellWidth, kSmallestCellPixels, kLargestCellPixels);
  cellHeight = std::clamp(cellHeight, kSmallestCellPixels, kLargestCellPixels);
  // The sixel image is encoded at the pixel size of the cells it covers.
  return SixelImage(indices_, kWidth, kHeight, palette_, columns * cellWidth, rows * cellHeight);
}

void PictureRenderer::TakeIndices(const Adapter& adapter) {
  // Each pixel's index is replaced by the first palette entry with the same colour, so entries
  // with equal colours become one index.
  const std::array<std::uint8_t, 256> first = FirstEntryOfEachColour(palette_);
  const auto memory = adapter.GraphicsMemory();
  indices_.resize(Adapter::kGraphicsPixels);
  for (std::size_t i = 0; i < indices_.size(); ++i) indices_[i] = first[memory[i]];
}

void PictureRenderer::TakeBands(const Adapter& adapter) {
  TakePixels(adapter);
  TakeIndices(adapter);
}

std::string PictureRenderer::Band(int columns, int rows, int cellWidth, int cellHeight,
                                  int firstRow, int bandRows) const {
  columns = std::min(columns, kLargestColumns);
  rows = std::min(rows, kLargestRows);
  // Nothing is given before TakeBands has filled indices_, or for a band reaching past the last
  // row: rows 24, firstRow 23 and bandRows 1 pass, firstRow 24 does not.
  if (indices_.empty() || columns <= 0 || firstRow < 0 || bandRows <= 0 ||
      firstRow + bandRows > rows)
    return {};
  cellWidth = std::clamp(cellWidth, kSmallestCellPixels, kLargestCellPixels);
  cellHeight = std::clamp(cellHeight, kSmallestCellPixels, kLargestCellPixels);
  // The band spans pixel rows firstRow * cellHeight to (firstRow + bandRows) * cellHeight of the
  // full-size image: firstRow 3 with cells 20 high gives 60 to 80.
  return SixelBand(indices_, kWidth, kHeight, palette_, columns * cellWidth, rows * cellHeight,
                   firstRow * cellHeight, (firstRow + bandRows) * cellHeight);
}

std::string PictureRenderer::KittyImage(int columns, int rows,
                                        std::span<const std::uint8_t> indices) {
  // The picture at its own 320x200 as a palette PNG, scaled by the terminal to the cells:
  // a fraction of the bytes of the image at the screen's size. Images 1 and 2 take
  // turns: the new one is placed over the old, which is deleted only once the new one is
  // whole, so the picture is replaced where it stands without a gap. No answers (q=2),
  // and the cursor stays (C=1).
  const int previous = kittyImage_;
  // Ids alternate 1, 2, 1, and so on; the first call finds 0 and uses 1.
  kittyImage_ = previous == 1 ? 2 : 1;
  const std::string png =
      png_.Encode(indices, kWidth, kHeight, std::span<const std::uint32_t, 256>(palette_));
  const std::string payload =
      Base64(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
  constexpr std::size_t kChunk = 4096;  // the most a kitty escape may carry
  std::string out;
  // About 16 bytes of escape framing per chunk, plus 64 for the first chunk's keys.
  out.reserve(payload.size() + payload.size() / kChunk * 16 + 64);
  // The `at == 0` test sends one escape even for an empty payload.
  for (std::size_t at = 0; at < payload.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < payload.size();
    out += "\x1b_G";
    // Only the first chunk carries the keys; the rest carry just m= and data.
    if (at == 0) {
      out += "a=T,f=100,t=d,i=" + std::to_string(kittyImage_) + ",p=1,q=2,C=1,c=" +
             std::to_string(columns) +
             ",r=" + std::to_string(rows) + ",";
    }
    out += more ? "m=1;" : "m=0;";
    // The last chunk may be shorter; append stops at the payload's end.
    out.append(payload, at, kChunk);
    out += "\x1b\\";
  }
  // The old image is deleted only after every chunk of the new one, and not at all on the first
  // call.
  if (previous != 0) out += "\x1b_Ga=d,d=I,i=" + std::to_string(previous) + ",q=2\x1b\\";
  return out;
}

}  // namespace appgen
