#include "hosts/terminal/picture/palette_fade.h"

#include <algorithm>
#include <cmath>

namespace appgen {

namespace {

constexpr double kFull = 63.0;
// A component written as v x j / 64 is truncated (one step off), and the table may be
// seen half way through a rewrite (one more).
constexpr double kExactTolerance = 2.0;
// A scale a little above 1 is still a fade (the rounding of a dim reference).
constexpr double kLargestScale = 1.05;

std::uint8_t Eight(double sixBits) {
  const double clamped = std::clamp(sixBits, 0.0, kFull);
  // As the VGA's digital-to-analogue converter: 63 is full brightness.
  return static_cast<std::uint8_t>(std::lround(clamped * 255.0 / kFull));
}

}  // namespace

void PaletteFade::DrawFrom(const std::array<double, 768>& components, bool& redraw) {
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t entry = 0; entry < 256; ++entry) {
    colours[entry] = static_cast<std::uint32_t>(Eight(components[entry * 3])) << 16 |
                     static_cast<std::uint32_t>(Eight(components[entry * 3 + 1])) << 8 |
                     Eight(components[entry * 3 + 2]);
  }
  redraw = !drawn_ || colours != colours_;
  colours_ = colours;
  drawn_ = true;
}

PaletteFade::Look PaletteFade::See(std::span<const std::uint8_t, 768> dac,
                                   const std::bitset<256>& used, bool steady) {
  Look look;
  std::array<double, 768> now{};
  double brightest = 0;
  for (std::size_t k = 0; k < now.size(); ++k) {
    now[k] = dac[k] & 63;
    if (used.test(k / 3)) brightest = std::max(brightest, now[k]);
  }
  if (!steady && hasReference_) {
    // The scale that fits best, and whether it fits every colour the picture uses.
    double dot = 0;
    double square = 0;
    for (std::size_t k = 0; k < now.size(); ++k) {
      if (!used.test(k / 3)) continue;
      dot += now[k] * reference_[k];
      square += reference_[k] * reference_[k];
    }
    if (square > 0) {
      const double scale = dot / square;
      bool fits = scale <= kLargestScale;
      for (std::size_t k = 0; fits && k < now.size(); ++k) {
        if (used.test(k / 3)) fits = std::abs(now[k] - reference_[k] * scale) <= tolerance_;
      }
      if (fits) {
        look.scale = std::min(scale, 1.0);
        look.rest = false;
        return look;
      }
    }
  }
  if (steady) {
    // As the table is: the terminal's own colours.
    reference_ = now;
    hasReference_ = brightest > 0;
    tolerance_ = kExactTolerance;
    DrawFrom(now, look.redraw);
    return look;
  }
  if (brightest < kDimmest) {
    // The start of a fade in: too dark to tell the colours, the cells stay as they are
    // (black after the table was blanked).
    hasReference_ = false;
    look.scale = brightest / kFull;
    look.rest = false;
    return look;
  }
  // A new fade, or a table brighter than the fade allowed: its colours at full
  // brightness, the terminal's palette dimmed to match.
  const double gain = kFull / brightest;
  for (std::size_t k = 0; k < now.size(); ++k) reference_[k] = now[k] * gain;
  hasReference_ = true;
  // The rounding of the dim colours, made larger by the gain.
  tolerance_ = kExactTolerance + gain;
  DrawFrom(reference_, look.redraw);
  look.scale = brightest / kFull;
  look.rest = false;
  return look;
}

}  // namespace appgen
