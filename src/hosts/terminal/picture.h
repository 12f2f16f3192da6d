#pragma once
// The mode 13h picture (320x200, 256 colours) for a terminal, drawn with libchafa: as
// coloured half-block symbols in cells, or as a sixel or kitty graphics image.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hosts/terminal/screen_painter.h"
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

  // The picture in columns x rows cells of half-block symbols.
  void RenderCells(const Adapter& adapter, int columns, int rows, CellGrid& cells);
  // The same with the colour table's entries shown as `colours` (0xRRGGBB).
  void RenderCells(const Adapter& adapter, std::span<const std::uint32_t, 256> colours,
                   int columns, int rows, CellGrid& cells);

  // The picture as the escape sequence of a sixel or kitty image covering columns x rows
  // cells of cellWidth x cellHeight pixels, to be sent with the cursor at its top left.
  std::string RenderImage(const Adapter& adapter, GraphicsProtocol protocol, int columns, int rows,
                          int cellWidth, int cellHeight);

 private:
  struct Chafa;

  void TakePixels(const Adapter& adapter);
  void TakePixels(const Adapter& adapter, std::span<const std::uint32_t, 256> colours);

  ColourMode colours_;
  OutputEncoding encoding_;
  std::vector<std::uint8_t> drawn_;   // colour table and graphics memory last drawn
  std::vector<std::uint8_t> pixels_;  // RGBA, 320x200
  std::unique_ptr<Chafa> chafa_;
};

}  // namespace appgen
