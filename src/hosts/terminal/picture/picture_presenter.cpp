#include "hosts/terminal/picture/picture_presenter.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <string_view>
#include <vector>

#include "hosts/terminal/picture/perceived_colour.h"
#include "hosts/terminal/picture/sixel.h"

namespace appgen {

namespace {

// A sixel or kitty picture is large: during a fade it is sent at most every 4th frame.
constexpr std::int64_t kImageFrames = 4;
// While the picture keeps changing (a fade), a step that would take the link longer
// than this is sent in a lighter form (256 colours instead of 24-bit) or not at all: the
// steps after it, the fade's last and the screen after the picture (with the keys typed
// meanwhile) would wait behind it ...
constexpr Nanoseconds kLongestPictureStep = 100 * kMillisecond;
// ... unless the picture has kept changing this long.
constexpr Nanoseconds kLongestPictureHold = kSecond;
// A lighter step goes only onto a link that has no more than this left to carry, so
// that one step at most stands between a key and its effect.
constexpr Nanoseconds kStepBacklog = 20 * kMillisecond;
// Text cells for cell pixel sizes the terminal does not tell.
constexpr int kGuessedCellWidth = 10;
constexpr int kGuessedCellHeight = 20;

// The colour table unchanged this many frames: a fade is over.
constexpr std::int64_t kSteadyFrames = 3;

constexpr int kPictureColumns = 80;
constexpr int kPictureRows = 25;

// Cell rows per sixel band: one, the least a band can be placed at.
constexpr int kBandRows = 1;

// The kitty image's removal.
constexpr std::string_view kDeleteKittyImages = "\x1b_Ga=d,d=A,q=2\x1b\\";

std::string CursorTo(int row, int column) {
  return row == 0 && column == 0
             ? std::string("\x1b[H")
             : "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

PicturePresenter::PicturePresenter(ColourMode colours, OutputEncoding encoding,
                                   GraphicsProtocol graphics, CtermExtras& extras,
                                   const LinkPacer& link)
    : colours_(colours),
      graphics_(graphics),
      extras_(extras),
      link_(link),
      renderer_(colours, encoding) {}

void PicturePresenter::SetColours(ColourMode colours) {
  colours_ = colours;
  renderer_.SetColours(colours);
}

bool PicturePresenter::Banded() const {
  return graphics_ == GraphicsProtocol::Sixel && !extras_.Pictures();
}

bool PicturePresenter::DimsCells() const {
  return graphics_ == GraphicsProtocol::HalfBlocks && !extras_.Palette() &&
         (colours_ == ColourMode::Ansi16 || colours_ == ColourMode::AnsiBbs);
}

void PicturePresenter::Dim(const ScreenFit& fit, double scale, CellGrid& screen) const {
  // Each of the 16 colours dimmed becomes the closest of itself and its darker kin (a
  // bright colour's dark one, the greys below white, black), as an ANSI artist fades: the
  // hue stays. In ANSI numbers.
  std::array<TermColour, 16> dimmedOf{};
  for (std::size_t vga = 0; vga < 16; ++vga) {
    // A fade scales the colour table's components.
    std::uint32_t dimmed = 0;
    for (const int shift : {16, 8, 0}) {
      const double component = static_cast<double>((kVgaColours[vga] >> shift) & 0xFF) * scale;
      dimmed |= static_cast<std::uint32_t>(std::clamp(std::lround(component), 0L, 255L)) << shift;
    }
    std::vector<std::size_t> kin = {vga};
    if (vga == 15) kin.push_back(7);
    if (vga >= 9) kin.push_back(vga - 8);
    if (vga == 7 || vga == 15) kin.push_back(8);
    if (vga != 0) kin.push_back(0);
    const Lab lab = ToLab(dimmed);
    std::size_t nearest = vga;
    double least = 1e300;
    for (const std::size_t other : kin) {
      const double difference = DeltaE2000(lab, ToLab(kVgaColours[other]));
      if (difference < least) {
        least = difference;
        nearest = other;
      }
    }
    dimmedOf[kVgaToAnsi[vga]] = kVgaToAnsi[nearest];
  }
  for (int row = fit.row; row < fit.row + fit.rows; ++row) {
    for (int column = fit.column; column < fit.column + fit.columns; ++column) {
      TermCell& cell = screen.At(column, row);
      if (cell.fg < 16) cell.fg = dimmedOf[cell.fg];
      if (cell.bg < 16) cell.bg = dimmedOf[cell.bg];
    }
  }
}

bool PicturePresenter::BandsDue() const {
  return std::find(bandsDue_.begin(), bandsDue_.end(), true) != bandsDue_.end();
}

bool PicturePresenter::DacSteady(std::int64_t frame) const {
  return frame - dacChangedFrame_ >= kSteadyFrames;
}

void PicturePresenter::WatchColours(const Adapter& adapter, std::int64_t frame) {
  if (!extras_.Palette() && !DimsCells()) return;
  const auto dac = adapter.DacTable();
  if (!std::equal(dac.begin(), dac.end(), lastDac_.begin())) {
    std::copy(dac.begin(), dac.end(), lastDac_.begin());
    dacChangedFrame_ = frame;
  }
}

PicturePresenter::Step PicturePresenter::NextStep(const Adapter& adapter, std::int64_t frame,
                                                  Nanoseconds now, bool resetPending) {
  if (!adapter.IsGraphicsMode() || resetPending || Banded()) {
    holdingSince_ = -1;
    return Step::Full;
  }
  renderer_.Watch(adapter, frame);
  if (renderer_.Settled(frame) || !renderer_.Changed(adapter)) {
    holdingSince_ = -1;
    return Step::Full;
  }
  // The last step's size stands for this one's: a fade's steps are alike.
  const bool answering = link_.Answering(now);
  const std::uint64_t rate = !answering           ? link_.AssumedRate()
                             : link_.Rate() > 0 ? link_.Rate()
                                                : 0;
  const auto fits = [rate](std::uint64_t bytes, Nanoseconds time) {
    return static_cast<double>(bytes) * static_cast<double>(kSecond) /
               static_cast<double>(rate) <=
           static_cast<double>(time);
  };
  if (rate == 0 || fullStepBytes_ == 0 || fits(fullStepBytes_, kLongestPictureStep))
    return Step::Full;
  const bool lighter =
      graphics_ == GraphicsProtocol::HalfBlocks && colours_ == ColourMode::TrueColour;
  // (What is on its way is known only from answers; without them the pacer's spacing
  // keeps the link clear.)
  if (lighter && (!answering || fits(link_.InFlight(), kStepBacklog)) &&
      (passingStepBytes_ == 0 || fits(passingStepBytes_, kLongestPictureStep)))
    return Step::Passing;
  if (holdingSince_ < 0) holdingSince_ = now;
  return now - holdingSince_ < kLongestPictureHold ? Step::Held : Step::Full;
}

void PicturePresenter::Compose(const Adapter& adapter, std::int64_t frame, Step step,
                               CellGrid& screen, bool& sendImage, bool& pictureDrawn) {
  sendImage = false;
  pictureDrawn = false;
  imagePending_ = false;
  const ScreenFit fit = FitScreen(kPictureColumns, kPictureRows, screen.columns, screen.rows);
  const TermColour black = NearestColour(colours_, 0);
  std::fill(screen.cells.begin(), screen.cells.end(), TermCell{U' ', black, black});
  if (graphics_ == GraphicsProtocol::HalfBlocks && (extras_.Palette() || DimsCells())) {
    ComposeFading(adapter, frame, fit, screen);
  } else if (graphics_ == GraphicsProtocol::HalfBlocks) {
    const bool passing = step == Step::Passing;
    if (renderer_.Changed(adapter) || renderer_.DrawnPassing() != passing ||
        cells_.columns != fit.columns || cells_.rows != fit.rows) {
      renderer_.RenderCells(adapter, fit.columns, fit.rows, cells_, passing);
      pictureDrawn = true;
    }
    PlaceCells(fit, screen);
  } else {
    // The image lies over cells cleared to black.
    const bool wanted = !imageShown_ || renderer_.Changed(adapter);
    const bool allowed = !imageShown_ || frame - imageFrame_ >= kImageFrames;
    sendImage = wanted && allowed;
    imagePending_ = wanted && !allowed;
    pictureDrawn = sendImage;
    if (Banded()) {
      // The bands of the picture taken go on meanwhile; they pace themselves.
      sendImage = sendImage || BandsDue();
      pictureDrawn = false;
    }
  }
}

void PicturePresenter::ComposeFading(const Adapter& adapter, std::int64_t frame,
                                     const ScreenFit& fit, CellGrid& screen) {
  const auto memory = adapter.GraphicsMemory().first(Adapter::kGraphicsPixels);
  // The cells and the colours in use change only with the picture, not with the fade's
  // steps: the picture is looked through again only once it has changed.
  const bool memoryChanged =
      !std::equal(memory.data(), memory.data() + memory.size(), fadeMemory_.data(),
                  fadeMemory_.data() + fadeMemory_.size());
  if (memoryChanged) {
    fadeUsed_.reset();
    for (const std::uint8_t pixel : memory) fadeUsed_[pixel] = true;
  }
  fadeLook_ = fade_.See(adapter.DacTable(), fadeUsed_, DacSteady(frame));
  if (fadeLook_.redraw || memoryChanged || cells_.columns != fit.columns ||
      cells_.rows != fit.rows) {
    renderer_.RenderCells(adapter, fade_.Colours(), fit.columns, fit.rows, cells_);
    fadeMemory_.assign(memory.begin(), memory.end());
  }
  PlaceCells(fit, screen);
  if (DimsCells() && !fadeLook_.rest) Dim(fit, fadeLook_.scale, screen);
}

void PicturePresenter::PlaceCells(const ScreenFit& fit, CellGrid& screen) const {
  for (int row = 0; row < fit.rows; ++row) {
    std::copy_n(cells_.cells.begin() + row * fit.columns, fit.columns,
                screen.cells.begin() + (fit.row + row) * screen.columns + fit.column);
  }
}

void PicturePresenter::FollowPalette(bool graphicsMode, std::string& out) {
  if (graphicsMode && graphics_ == GraphicsProtocol::HalfBlocks && extras_.Palette() &&
      !fadeLook_.rest) {
    extras_.DimPalette(fadeLook_.scale, out);
  } else {
    extras_.RestorePalette(out);
  }
}

bool PicturePresenter::PaletteBehind(const Adapter& adapter, std::int64_t frame) const {
  if (!extras_.Palette()) return false;
  // A fade's end, or text after a faded picture, puts the palette back.
  if (adapter.IsGraphicsMode() && !fadeLook_.rest && DacSteady(frame)) return true;
  return !adapter.IsGraphicsMode() && extras_.PaletteChanged();
}

void PicturePresenter::SendImage(const Adapter& adapter, std::int64_t frame, TerminalSize size,
                                 std::string& out) {
  if (extras_.Pictures()) {
    // CTerm's 80x25: 640x400 pixels, the picture doubled both ways from the top left.
    extras_.BeforePicture(out);
    out += EncodeSixel(adapter.GraphicsMemory().first(Adapter::kGraphicsPixels),
                       adapter.DacTable());
    renderer_.MarkDrawn(adapter);
    imageShown_ = true;
    imageFrame_ = frame;
    return;
  }
  const ScreenFit fit = FitScreen(kPictureColumns, kPictureRows, size.columns, size.rows);
  // An image reaching the terminal's last row could scroll it: keep one row free.
  const int rows = fit.row + fit.rows == size.rows ? fit.rows - 1 : fit.rows;
  const bool pixelsKnown = size.pixelWidth > 0 && size.pixelHeight > 0;
  const int cellWidth =
      pixelsKnown ? size.pixelWidth / std::max(size.columns, 1) : kGuessedCellWidth;
  const int cellHeight =
      pixelsKnown ? size.pixelHeight / std::max(size.rows, 1) : kGuessedCellHeight;
  if (Banded()) {
    const auto bands = static_cast<std::size_t>(std::max((rows + kBandRows - 1) / kBandRows, 0));
    if (!imageShown_ || bandsShown_.size() != bands) {
      bandsShown_.assign(bands, std::string());
      bandsDue_.assign(bands, false);
      nextBand_ = 0;
    }
    // A new picture (a fade's step) at most every kImageFrames frames: the bands not yet
    // sent of the one before are then sent of the new one instead.
    if (!imageShown_ || (renderer_.Changed(adapter) && frame - imageFrame_ >= kImageFrames)) {
      renderer_.TakeBands(adapter);
      bandsDue_.assign(bands, true);
      imageFrame_ = frame;
    }
    SendBands(fit, rows, cellWidth, cellHeight, out);
  } else {
    out += CursorTo(fit.row, fit.column);
    out += renderer_.RenderImage(adapter, graphics_, fit.columns, rows, cellWidth, cellHeight);
    imageFrame_ = frame;
  }
  imageShown_ = true;
}

void PicturePresenter::SendBands(const ScreenFit& fit, int rows, int cellWidth, int cellHeight,
                                 std::string& out) {
  const std::uint64_t budget = link_.Budget();
  const std::uint64_t room = budget > link_.InFlight() ? budget - link_.InFlight() : 0;
  const std::size_t start = out.size();
  for (std::size_t looked = 0; looked < bandsDue_.size(); ++looked) {
    const std::size_t band = nextBand_;
    if (!bandsDue_[band]) {
      nextBand_ = (band + 1) % bandsDue_.size();
      continue;
    }
    const int firstRow = static_cast<int>(band) * kBandRows;
    std::string image = renderer_.Band(fit.columns, rows, cellWidth, cellHeight, firstRow,
                                       std::min(kBandRows, rows - firstRow));
    if (out.size() > start && out.size() - start + image.size() > room) break;  // the next frame's
    bandsDue_[band] = false;
    nextBand_ = (band + 1) % bandsDue_.size();
    if (image == bandsShown_[band]) continue;  // the terminal shows it already
    out += CursorTo(fit.row + firstRow, fit.column);
    out += image;
    bandsShown_[band] = std::move(image);
  }
}

void PicturePresenter::Sent(Step step, bool pictureDrawn, bool graphicsMode, std::size_t bytes) {
  if (pictureDrawn) (step == Step::Passing ? passingStepBytes_ : fullStepBytes_) = bytes;
  if (!graphicsMode) fullStepBytes_ = passingStepBytes_ = 0;  // the next picture is a new one
}

void PicturePresenter::AppendRemoval(std::string& out) const {
  if (imageShown_ && graphics_ == GraphicsProtocol::Kitty) out += kDeleteKittyImages;
}

void PicturePresenter::Remove(std::string& out) {
  AppendRemoval(out);
  imageShown_ = false;
}

void PicturePresenter::Clear(std::string& out) {
  Remove(out);
  bandsShown_.clear();
  bandsDue_.clear();
  cells_ = CellGrid{};
}

}  // namespace appgen
