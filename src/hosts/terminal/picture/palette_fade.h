#pragma once
// Tells a fade of the picture's colour table (every colour going towards or coming from
// black at the same pace) from other changes, so that a CTerm terminal can be sent the
// picture once and the fade as changes of its 16 palette colours.
//
// A fade in starts from black: the picture's own colours are not known until the end,
// so the cells stay black until the brightest colour is bright enough to tell them; then
// the colours seen are taken at full brightness for the cells and the palette is dimmed
// to match. When the table
// has stopped changing the fade is over: the cells are those of the table as it is, in
// the terminal's own colours. No I/O; the caller says when the table is steady.

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

namespace appgen {

class PaletteFade {
 public:
  // Below this brightest component (of 63) the picture's colours are not told apart.
  static constexpr int kDimmest = 8;

  struct Look {
    bool redraw = false;  // the cells are to be drawn anew from Colours()
    double scale = 1.0;   // the terminal's colours at this share of their brightness
    bool rest = true;     // no fade: the terminal's own colours (scale 1)
  };

  // `dac`: the colour table, 6 bits a component; `used`: the entries the picture's pixels
  // use; `steady`: the table has not changed for a while.
  Look See(std::span<const std::uint8_t, 768> dac, const std::bitset<256>& used, bool steady);

  // The colours (0xRRGGBB) to draw the cells from.
  const std::array<std::uint32_t, 256>& Colours() const { return colours_; }

 private:
  void DrawFrom(const std::array<double, 768>& components, bool& redraw);

  std::array<double, 768> reference_{};
  bool hasReference_ = false;
  double tolerance_ = 0;
  std::array<std::uint32_t, 256> colours_{};
  bool drawn_ = false;
};

}  // namespace appgen
