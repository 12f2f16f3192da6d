#pragma once
// The title picture (the graphics mode's screen) on a terminal, frame by frame: in the
// form the terminal takes (half blocks, CTerm's own sixel picture, sixel bands, a kitty
// image), a fade's steps lighter or held back while the link is slow, the bands paced
// like frames, and a fade shown by CTerm's palette. The host asks it for the picture's
// cells and bytes in every frame it presents; the text screen is the host's.

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/cterm/cterm_extras.h"
#include "hosts/terminal/link_pacer.h"
#include "hosts/terminal/picture/palette_fade.h"
#include "hosts/terminal/picture/picture.h"
#include "hosts/terminal/terminal_port.h"
#include "hosts/terminal/text/screen_compose.h"
#include "hosts/terminal/text/screen_painter.h"
#include "pc/adapter.h"

namespace appgen {

class PicturePresenter {
 public:
  // How the next step of the picture goes: in full, in a lighter form, or not yet.
  enum class Step : std::uint8_t { Full, Passing, Held };

  // `extras` and `link` are the host's: what CTerm allows, and how full the link is.
  PicturePresenter(ColourMode colours, OutputEncoding encoding, GraphicsProtocol graphics,
                   CtermExtras& extras, const LinkPacer& link);

  GraphicsProtocol Graphics() const { return graphics_; }
  // What the terminal's answers settled: the form of pictures, the colours of cells.
  void SetGraphics(GraphicsProtocol graphics) { graphics_ = graphics; }
  void SetColours(ColourMode colours);

  // A look at the colour table once a frame, to tell when a fade is over (CTerm's palette).
  void WatchColours(const Adapter& adapter, std::int64_t frame);
  // `resetPending`: the screen is to be drawn anew, the picture with it.
  Step NextStep(const Adapter& adapter, std::int64_t frame, Nanoseconds now, bool resetPending);

  // Fills `screen` with the picture's cells (black around them, and under an image); says
  // whether an image is due and whether the picture was drawn anew.
  void Compose(const Adapter& adapter, std::int64_t frame, Step step, CellGrid& screen,
               bool& sendImage, bool& pictureDrawn);
  // The screen shows text: no image waits to be sent.
  void ShowingText() { imagePending_ = false; }
  // Appends CTerm's palette at the fade's brightness, or its reset.
  void FollowPalette(bool graphicsMode, std::string& out);
  // Appends the image due (Compose said so) over the screen of `size`.
  void SendImage(const Adapter& adapter, std::int64_t frame, TerminalSize size, std::string& out);
  // A frame of `bytes` went out: the size of a step, for the pace of the next.
  void Sent(Step step, bool pictureDrawn, bool graphicsMode, std::size_t bytes);

  // The terminal's screen is cleared: appends the removal of a kitty image; nothing of the
  // picture is shown from now on.
  void Clear(std::string& out);
  // The terminal is given back: appends the removal of a kitty image.
  void Remove(std::string& out);
  // The same bytes, the image left counted as shown.
  void AppendRemoval(std::string& out) const;

  // An image is on the screen.
  bool Shown() const { return imageShown_; }
  // The picture changed but its image was sent too recently.
  bool Pending() const { return imagePending_; }
  // Sixel bands wait to be sent.
  bool BandsDue() const;
  // CTerm's palette differs from what the screen needs (a fade has ended, or text follows
  // a faded picture).
  bool PaletteBehind(const Adapter& adapter, std::int64_t frame) const;

 private:
  // The picture in cells whose colours fade by the terminal's palette (CTerm).
  void ComposeFading(const Adapter& adapter, std::int64_t frame, const ScreenFit& fit,
                     CellGrid& screen);
  // The picture's cells, as last rendered, into their place on the screen.
  void PlaceCells(const ScreenFit& fit, CellGrid& screen) const;
  // Whether the colour table has stopped changing (a fade is over).
  bool DacSteady(std::int64_t frame) const;
  // Whether the picture goes as sixel bands (not CTerm's own sixel picture).
  bool Banded() const;
  // Whether the picture's fades are shown by dimming the colours of cells drawn once (16
  // colours without CTerm's palette): the cells are worked out once a fade, not at every
  // step.
  bool DimsCells() const;
  // The cells of the picture's region at `scale` of their brightness, each colour the
  // closest of itself and its darker kin.
  void Dim(const ScreenFit& fit, double scale, CellGrid& screen) const;
  // Sends the bands that may differ from the picture last taken, in turn from where the
  // last frame stopped, as many as the link has room for (one at least).
  void SendBands(const ScreenFit& fit, int rows, int cellWidth, int cellHeight, std::string& out);

  ColourMode colours_;
  GraphicsProtocol graphics_;
  CtermExtras& extras_;
  const LinkPacer& link_;
  PictureRenderer renderer_;
  CellGrid cells_;             // the picture's cells as last rendered
  bool imageShown_ = false;    // a sixel or kitty picture is on the screen
  bool imagePending_ = false;  // the picture changed but was sent too recently
  std::int64_t imageFrame_ = -1000;
  std::uint64_t fullStepBytes_ = 0;     // the last frame with a picture step in full
  std::uint64_t passingStepBytes_ = 0;  // the last with one in the lighter form
  Nanoseconds holdingSince_ = -1;       // when a picture step was first kept back
  PaletteFade fade_;
  PaletteFade::Look fadeLook_;
  std::array<std::uint8_t, 768> lastDac_{};  // the colour table at the last frame
  std::int64_t dacChangedFrame_ = 0;          // when it last changed
  std::vector<std::uint8_t> fadeMemory_;      // the graphics memory the fading cells show
  std::bitset<256> fadeUsed_;                 // the colours fadeMemory_ holds
  // A sixel picture goes a band of cell rows at a time, each band paced like a frame, so
  // that a key's effect waits behind one band, not the whole picture.
  std::vector<std::string> bandsShown_;  // per band, the image last sent for it
  std::vector<bool> bandsDue_;           // per band, whether the picture taken may differ from it
  std::size_t nextBand_ = 0;             // where the look for due bands goes on
};

}  // namespace appgen
