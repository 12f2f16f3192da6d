#pragma once
// The mode 13h picture (320x200, 256 colours) for a terminal: in cells, as an ANSI artist
// draws in 16 colours (blanks, half blocks, shades), or as coloured half blocks drawn with
// libchafa in 256 and 24-bit colours; or as a graphics image in the picture's own
// colours: a sixel image at the size of the cells it covers, or a kitty image (a palette
// PNG at the picture's own size, scaled by the terminal).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hosts/terminal/picture/cell_art.h"
#include "hosts/terminal/picture/indexed_png.h"
#include "hosts/terminal/text/screen_painter.h"
#include "pc/adapter.h"

namespace appgen {

enum class GraphicsProtocol : std::uint8_t { HalfBlocks, Sixel, Kitty };

class PictureRenderer {
 public:
  PictureRenderer(ColourMode colours, OutputEncoding encoding);
  ~PictureRenderer();
  PictureRenderer(const PictureRenderer&) = delete;
  PictureRenderer& operator=(const PictureRenderer&) = delete;

  // The terminal turned out to take other colours: pictures from now on use these.
  void SetColours(ColourMode colours);

  // True when the colour table or the graphics memory differ from the last picture drawn.
  bool Changed(const Adapter& adapter) const;
  // The adapter's picture was drawn by other means: Changed compares with it from now on.
  void MarkDrawn(const Adapter& adapter);

  // Looks at the picture once a frame, noting the frame it last changed in.
  void Watch(const Adapter& adapter, std::int64_t frame);
  // Whether the picture has stayed as it is since a frame before `frame` (a fade is over).
  bool Settled(std::int64_t frame) const { return changedFrame_ < frame; }

  // The picture in columns x rows cells. `passing`: a step soon
  // replaced, for a true-colour terminal in the 256 colours of the xterm palette
  // (kPaletteColour), which take fewer bytes.
  void RenderCells(const Adapter& adapter, int columns, int rows, CellGrid& cells,
                   bool passing = false);
  // The same with the colour table's entries shown as `colours` (0xRRGGBB).
  void RenderCells(const Adapter& adapter, std::span<const std::uint32_t, 256> colours,
                   int columns, int rows, CellGrid& cells, bool passing = false);
  // Whether the cells last drawn were a passing step.
  bool DrawnPassing() const { return drawnPassing_; }

  // The picture as the escape sequence of a sixel or kitty image covering columns x rows
  // cells of cellWidth x cellHeight pixels, to be sent with the cursor at its top left.
  std::string RenderImage(const Adapter& adapter, GraphicsProtocol protocol, int columns, int rows,
                          int cellWidth, int cellHeight);
  // A sixel picture sent a band at a time: TakeBands takes the adapter's picture as the
  // one the bands show (Changed compares with it from now on); Band gives its cell rows
  // `firstRow` to `firstRow + bandRows` of the columns x rows cells, as a sixel image to
  // be sent with the cursor at the band's top left.
  void TakeBands(const Adapter& adapter);
  std::string Band(int columns, int rows, int cellWidth, int cellHeight, int firstRow,
                   int bandRows) const;

 private:
  struct Chafa;

  void TakePixels(const Adapter& adapter);
  // The picture's pixels as indices_, each colour by its first entry in palette_.
  void TakeIndices(const Adapter& adapter);
  void TakePixels(const Adapter& adapter, std::span<const std::uint32_t, 256> colours);
  // The picture as 16-colour cell art (ANSI, ANSI-BBS).
  void RenderArt(const Adapter& adapter, int columns, int rows, CellGrid& cells);
  std::string KittyImage(int columns, int rows, std::span<const std::uint8_t> indices);

  ColourMode colours_;
  OutputEncoding encoding_;
  std::vector<std::uint8_t> drawn_;   // colour table and graphics memory last drawn
  std::vector<std::uint8_t> pixels_;  // RGBA, 320x200
  std::array<std::uint32_t, 256> palette_{};  // of the picture last drawn, 0x00RRGGBB
  std::vector<std::uint8_t> indices_;         // its pixels, each colour by one entry
  std::vector<std::uint8_t> watched_;  // colour table and graphics memory at the last look
  std::int64_t changedFrame_ = 0;
  bool drawnPassing_ = false;
  IndexedPng png_;
  int kittyImage_ = 0;  // the id of the kitty image last sent, 0 before the first
  std::unique_ptr<Chafa> chafa_;
  CellArt art_;
  std::vector<ArtCell> artCells_;
};

}  // namespace appgen
