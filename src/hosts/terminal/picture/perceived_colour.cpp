/*
 * Converts 8-bit sRGB channels to linear light and back, linear light to CIELAB through XYZ with a
 * D65 white, mixes linear colours by coverage, and measures colour differences by squared CIE76
 * distance or by CIEDE2000. The usual path runs ToLinear, then Mix in linear light, then ToLab,
 * then a difference. CIEDE2000 follows the published formula, with its hue-dependent term computed
 * from a single sine and cosine.
 */
#include "hosts/terminal/picture/perceived_colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace appgen {

namespace {

// Only the low byte is used, so callers pass the 0xRRGGBB value shifted. Example: 0x80 gives
// 128/255 ≈ 0.502, then ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216.
double ChannelToLinear(std::uint32_t value) {
  const double v = static_cast<double>(value & 0xFF) / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint32_t ChannelToSrgb(double linear) {
  // Out-of-range linear values become 0 or 255 instead of wrapping; 0.216 maps back to 128.
  const double v = std::clamp(linear, 0.0, 1.0);
  const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint32_t>(std::lround(s * 255.0));
}

// The L*a*b* companding of a ratio to the white's tristimulus value.
double LabF(double t) {
  // Below epsilon the straight-line branch replaces the cube root and meets it at epsilon. Black
  // gives t = 0, f = 16/116, and L* = 116 × 16/116 − 16 = 0.
  constexpr double kEpsilon = 216.0 / 24389.0;
  constexpr double kKappa = 24389.0 / 27.0;
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double Degrees(double radians) {
  return radians * 180.0 / std::numbers::pi;
}
double Radians(double degrees) {
  return degrees * std::numbers::pi / 180.0;
}

// The hue angle in degrees, 0-360; 0 for a grey.
double Seventh(double x) {
  const double x2 = x * x;
  const double x3 = x2 * x;
  return x3 * x3 * x;
}

double Hue(double b, double a) {
  if (a == 0 && b == 0) return 0;
  const double h = Degrees(std::atan2(b, a));
  return h < 0 ? h + 360.0 : h;
}

}  // namespace

LinearRgb ToLinear(std::uint32_t rgb) {
  return {ChannelToLinear(rgb >> 16), ChannelToLinear(rgb >> 8), ChannelToLinear(rgb)};
}

std::uint32_t ToSrgb(const LinearRgb& linear) {
  return ChannelToSrgb(linear.r) << 16 | ChannelToSrgb(linear.g) << 8 | ChannelToSrgb(linear.b);
}

Lab ToLab(const LinearRgb& c) {
  // sRGB to XYZ (D65), then each over the D65 white.
  const double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
  // Y needs no division because the D65 white's Y is 1. White (1,1,1) gives x, y and z of about 1,
  // so L* = 100 and a*, b* ≈ 0.
  const double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
  const double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
  const double fx = LabF(x);
  const double fy = LabF(y);
  const double fz = LabF(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// `cover` is the ink's share, from 0 (all paper) to 1 (all ink). Mixing in linear light is how
// light from the two areas adds up; a cover of 0.5 is the plain average.
LinearRgb Mix(const LinearRgb& ink, const LinearRgb& paper, double cover) {
  const double rest = 1.0 - cover;
  return {ink.r * cover + paper.r * rest, ink.g * cover + paper.g * rest,
          ink.b * cover + paper.b * rest};
}

// No square root is taken; squared distances sort in the same order as the distances themselves.
double DeltaE76Squared(const Lab& one, const Lab& other) {
  const double l = one.l - other.l;
  const double a = one.a - other.a;
  const double b = one.b - other.b;
  return l * l + a * a + b * b;
}

// After Sharma, Wu and Dalal, "The CIEDE2000 color-difference formula: implementation
// notes, supplementary test data, and mathematical observations" (2005).
double DeltaE2000(const Lab& one, const Lab& other) {
  constexpr double kPow25To7 = 6103515625.0;  // 25^7
  const double c1 = std::sqrt(one.a * one.a + one.b * one.b);
  const double c2 = std::sqrt(other.a * other.a + other.b * other.b);
  const double meanC = (c1 + c2) / 2.0;
  const double meanC7 = Seventh(meanC);
  // G stretches a* most for near-grey pairs: a mean chroma of 0 gives g = 0.5 (a* × 1.5), and a
  // mean chroma of 25 gives g ≈ 0.146.
  const double g = 0.5 * (1.0 - std::sqrt(meanC7 / (meanC7 + kPow25To7)));
  const double a1 = (1.0 + g) * one.a;
  const double a2 = (1.0 + g) * other.a;
  const double cp1 = std::sqrt(a1 * a1 + one.b * one.b);
  const double cp2 = std::sqrt(a2 * a2 + other.b * other.b);
  const double hp1 = Hue(one.b, a1);
  const double hp2 = Hue(other.b, a2);

  const double deltaL = other.l - one.l;
  const double deltaC = cp2 - cp1;
  double deltaH = 0;
  // A zero chroma leaves the hue undefined, so the hue difference stays 0.
  if (cp1 * cp2 != 0) {
    deltaH = hp2 - hp1;
    // The difference is taken the short way round: 10 − 350 = −340 becomes 20.
    if (deltaH > 180.0) deltaH -= 360.0;
    if (deltaH < -180.0) deltaH += 360.0;
  }
  const double deltaBigH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(Radians(deltaH / 2.0));

  const double meanL = (one.l + other.l) / 2.0;
  const double meanCp = (cp1 + cp2) / 2.0;
  // If either chroma is zero its hue is 0 (Hue of a zero vector), so the sum is simply the other
  // colour's hue.
  double meanH = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    if (std::abs(hp1 - hp2) <= 180.0) {
      meanH = (hp1 + hp2) / 2.0;
    } else {
      // Hues 350 and 10 are 340 apart and sum to 360, giving (360 − 360) / 2 = 0.
      meanH = hp1 + hp2 < 360.0 ? (hp1 + hp2 + 360.0) / 2.0 : (hp1 + hp2 - 360.0) / 2.0;
    }
  }
  // T's four cosines from one sine and cosine of the mean hue, by the multiple-angle
  // formulas (this difference is taken often).
  const double hRad = Radians(meanH);
  const double c1h = std::cos(hRad);
  const double s1h = std::sin(hRad);
  const double c2h = c1h * c1h - s1h * s1h;
  const double s2h = 2.0 * s1h * c1h;
  const double c3h = c2h * c1h - s2h * s1h;
  const double s3h = s2h * c1h + c2h * s1h;
  const double c4h = c2h * c2h - s2h * s2h;
  const double s4h = 2.0 * s2h * c2h;
  // Static, so these sines and cosines are computed only once.
  static const double kCos30 = std::cos(Radians(30.0));
  static const double kSin30 = std::sin(Radians(30.0));
  static const double kCos6 = std::cos(Radians(6.0));
  static const double kSin6 = std::sin(Radians(6.0));
  static const double kCos63 = std::cos(Radians(63.0));
  static const double kSin63 = std::sin(Radians(63.0));
  const double t = 1.0 - 0.17 * (c1h * kCos30 + s1h * kSin30) + 0.24 * c2h +
                   0.32 * (c3h * kCos6 - s3h * kSin6) - 0.20 * (c4h * kCos63 + s4h * kSin63);
  const double fromBlue = (meanH - 275.0) / 25.0;
  // Δθ peaks at 30 when the mean hue is 275 and fades within a few tens of degrees of it.
  const double deltaTheta = 30.0 * std::exp(-fromBlue * fromBlue);
  const double meanCp7 = Seventh(meanCp);
  const double rc = 2.0 * std::sqrt(meanCp7 / (meanCp7 + kPow25To7));
  const double lFromMid = (meanL - 50.0) * (meanL - 50.0);
  // SL is 1 at L* 50 and grows towards black and white.
  const double sl = 1.0 + 0.015 * lFromMid / std::sqrt(20.0 + lFromMid);
  const double sc = 1.0 + 0.045 * meanCp;
  const double sh = 1.0 + 0.015 * meanCp * t;
  // RT couples the chroma and hue terms; it is non-zero only near hue 275, where Δθ is large.
  const double rt = -std::sin(Radians(2.0 * deltaTheta)) * rc;
  const double l = deltaL / sl;
  const double c = deltaC / sc;
  const double h = deltaBigH / sh;
  return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

}  // namespace appgen
