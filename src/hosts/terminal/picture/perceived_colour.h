#pragma once
// Colours as the eye sees them: sRGB to linear light and to CIE L*a*b* (D65), and the
// CIEDE2000 colour difference between two L*a*b* colours.

#include <cstdint>

namespace appgen {

// Linear light, each channel 0-1.
struct LinearRgb {
  double r = 0;
  double g = 0;
  double b = 0;
};

struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
};

// 0xRRGGBB (sRGB) to linear light.
LinearRgb ToLinear(std::uint32_t rgb);
// Linear light to 0xRRGGBB, each channel clamped and rounded.
std::uint32_t ToSrgb(const LinearRgb& linear);
// Linear light (sRGB primaries, D65) to CIE L*a*b* with the D65 white.
Lab ToLab(const LinearRgb& linear);
inline Lab ToLab(std::uint32_t rgb) {
  return ToLab(ToLinear(rgb));
}

// `cover` of `ink` over `paper`, as a fine pattern of the two mixes to the eye.
LinearRgb Mix(const LinearRgb& ink, const LinearRgb& paper, double cover);

// The CIEDE2000 difference (kL = kC = kH = 1); about 1 is the least a person notices.
double DeltaE2000(const Lab& one, const Lab& other);
// The plain Euclidean distance in L*a*b* (CIE76): cheap, for choosing candidates.
double DeltaE76Squared(const Lab& one, const Lab& other);

}  // namespace appgen
