// How the window draws: the choice of drawing path, the scaling of changed areas into the
// window's pixels, and the lateness statistics of presented frames.

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "hosts/window/drawing_choice.h"
#include "hosts/window/frame_lateness.h"
#include "hosts/window/scaler.h"

namespace appgen {
namespace {

struct ChoiceCase {
  const char* userDriver;
  bool graphicsDevice;
  const char* sdlRenderer;
  const char* glRenderer;
  WindowDrawing expected;
};

// Reading down the table: an OpenGL renderer string that runs on the CPU (llvmpipe, softpipe, the
// software rasterizer in upper or lower case) turns SDL's OpenGL pick into Surface. A hardware
// string, or an empty one, keeps Renderer. SDL's own software renderer means Surface. A driver the
// user named decides alone, even over llvmpipe or with no graphics device.
TEST(ChooseDrawing, SoftwareWhereOpenGlRunsOnTheCpuAndTheUserHasTheLastWord) {
  const ChoiceCase cases[] = {
      {"", true, "opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", WindowDrawing::Surface},
      {"", true, "opengl", "softpipe", WindowDrawing::Surface},
      {"", true, "opengl", "Software Rasterizer", WindowDrawing::Surface},  // swrast
      {"", true, "opengles2", "SWRAST", WindowDrawing::Surface},
      {"", true, "opengl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", WindowDrawing::Renderer},
      {"", true, "opengl", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", WindowDrawing::Renderer},
      {"", true, "opengl", "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", WindowDrawing::Renderer},
      {"", true, "opengl", "", WindowDrawing::Renderer},  // no string to go by: SDL's choice stands
      {"", true, "direct3d11", "", WindowDrawing::Renderer},
      {"", true, "software", "", WindowDrawing::Surface},
      {"software", true, "", "", WindowDrawing::Surface},
      {"opengl", true, "", "", WindowDrawing::Renderer},  // even where OpenGL would be llvmpipe
      {"opengles2", true, "opengl", "llvmpipe (LLVM 15.0.6, 256 bits)", WindowDrawing::Renderer},
      {"", false, "", "", WindowDrawing::Surface},  // no graphics device: OpenGL is not even tried
      {"opengl", false, "", "", WindowDrawing::Renderer},
  };
  // Each case must also come with a reason, whichever path it picks; the streamed names identify a
  // failing row.
  for (const ChoiceCase& c : cases) {
    const DrawingChoice choice = ChooseDrawing(c.userDriver, c.graphicsDevice, c.sdlRenderer, c.glRenderer);
    EXPECT_EQ(choice.drawing, c.expected) << c.userDriver << " / " << c.sdlRenderer << " / " << c.glRenderer;
    EXPECT_FALSE(choice.why.empty());
  }
  // The reason for the llvmpipe fallback must quote the offending renderer string, not just say
  // "software".
  EXPECT_NE(ChooseDrawing("", true, "opengl", "llvmpipe (LLVM 15.0.6, 256 bits)").why.find("llvmpipe"),
            std::string::npos);
}

// --- scaling ------------------------------------------------------------------------

constexpr std::uint32_t kUntouched = 0xDEADBEEF;

// A fake window target filled with kUntouched, so any pixel the scaler writes stands out. Pixels
// are 32-bit, so pitch is width * 4 bytes per row, and At indexes row-major.
struct Window {
  Size size;
  std::vector<std::uint32_t> pixels;
  explicit Window(Size s)
      : size(s), pixels(static_cast<std::size_t>(s.width * s.height), kUntouched) {}
  std::uint32_t* data() { return pixels.data(); }
  int pitch() const { return size.width * 4; }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * size.width + x)]; }
};

// Deterministic for a given seed. Masking to 24 bits keeps the top byte zero. Seeds 1 and 2 give
// different pictures, so the changed area is almost surely different from the old one.
Frame NoisePicture(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Frame frame{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
  for (auto& pixel : frame.pixels) pixel = random() & 0xFFFFFF;
  return frame;
}

struct ScaleCase {
  Size window;
  Size picture;
  PictureArea changed;
};

// Drawing only a changed area leaves the window exactly as drawing the whole new picture
// does, touches nothing outside the place and reports the rectangle it drew.
TEST(PictureScaler, AChangedAreaDrawsAsTheWholePictureWould) {
  // With the window 1440x1080 and the picture 720x400, the place is the whole window, so each
  // picture column covers 2 window columns and each row 2.7 window rows. The areas are chosen to
  // land on fractional row boundaries, the picture's last cell and a downscale.
  const ScaleCase cases[] = {
      {{1440, 1080}, {720, 400}, {0, 48, 720, 16}},   // a text row, 2 x 2.7
      {{1440, 1080}, {720, 400}, {90, 80, 9, 16}},    // a cell
      {{1024, 600}, {720, 400}, {711, 384, 9, 16}},   // the last cell, letter-boxed, shrunk
      {{1440, 1080}, {640, 400}, {0, 398, 640, 2}},   // a line of mode 13h
      {{300, 240}, {720, 400}, {3, 3, 2, 2}},         // smaller than the picture
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.window.width << "x" << c.window.height << " area "
                                      << c.changed.x << "," << c.changed.y);
    const PictureRect place = PlacePicture(c.window, c.picture, false);
    const PictureScaler scaler(c.picture, place);
    // The changed picture is the old one with only the changed area replaced by noise from a
    // second seed.
    const Frame old = NoisePicture(c.picture.width, c.picture.height, 1);
    Frame changed = old;
    const Frame noise = NoisePicture(c.picture.width, c.picture.height, 2);
    for (int y = c.changed.y; y < c.changed.y + c.changed.height; ++y) {
      for (int x = c.changed.x; x < c.changed.x + c.changed.width; ++x) {
        changed.pixels[static_cast<std::size_t>(y * changed.width + x)] = noise.At(x, y);
      }
    }
    const PictureArea whole{0, 0, c.picture.width, c.picture.height};
    Window updated(c.window);
    // Drawing the whole old picture first gives the window the state a partial update starts from.
    // before keeps a copy to prove the partial draw left the rest alone.
    scaler.Draw(old, whole, updated.data(), updated.pitch());
    const Window before = updated;
    const PictureRect drawn = scaler.Draw(changed, c.changed, updated.data(), updated.pitch());
    // A fresh window drawn in full from the changed picture is the reference. Its returned
    // rectangle must be exactly the place, and the partially updated window must match it pixel
    // for pixel.
    Window redrawn(c.window);
    EXPECT_EQ(scaler.Draw(changed, whole, redrawn.data(), redrawn.pitch()), place);
    ASSERT_TRUE(updated.pixels == redrawn.pixels);

    for (int y = 0; y < c.window.height; ++y) {
      for (int x = 0; x < c.window.width; ++x) {
        const bool inPlace = x >= place.x && x < place.x + place.width && y >= place.y &&
                             y < place.y + place.height;
        const bool inDrawn = x >= drawn.x && x < drawn.x + drawn.width && y >= drawn.y &&
                             y < drawn.y + drawn.height;
        // The letter-box is never written, so everything outside the place must still hold
        // kUntouched.
        if (!inPlace) {
          ASSERT_EQ(redrawn.At(x, y), kUntouched) << x << "," << y;
          continue;
        }
        // Nearest neighbour: the picture's pixel under the window pixel's centre.
        const int sx = static_cast<int>((2LL * (x - place.x) + 1) * c.picture.width / (2LL * place.width));
        const int sy = static_cast<int>((2LL * (y - place.y) + 1) * c.picture.height / (2LL * place.height));
        ASSERT_EQ(redrawn.At(x, y), changed.At(sx, sy)) << x << "," << y;
        // The returned rectangle may cover more than the scaled area, but nothing outside it may
        // differ from the window before the partial draw.
        if (!inDrawn) {
          ASSERT_EQ(updated.At(x, y), before.At(x, y)) << x << "," << y;
        }
      }
    }
  }
}

// The expected values show how each layout is applied. The first three numbers are the shifts for
// the picture's red, green and blue bytes, and the fourth is ORed in. For 0x123456: 0x12 << 8,
// 0x34 << 16, 0x56 << 24 and 0xFF give 0x563412FF. With shifts 16, 8, 0 and 0xFF000000 the result
// is 0xFF123456. The first scaler stretches one pixel over two, so window pixel 1 is checked.
TEST(PictureScaler, WritesThePixelLayoutOfTheWindow) {
  const Frame picture{1, 1, {0x123456}};
  const PictureScaler bgra({1, 1}, {0, 0, 2, 1}, PixelLayout{8, 16, 24, 0xFF});
  Window window({2, 1});
  bgra.Draw(picture, {0, 0, 1, 1}, window.data(), window.pitch());
  EXPECT_EQ(window.At(1, 0), 0x563412FFu);
  const PictureScaler opaque({1, 1}, {0, 0, 1, 1}, PixelLayout{16, 8, 0, 0xFF000000});
  opaque.Draw(picture, {0, 0, 1, 1}, window.data(), window.pitch());
  EXPECT_EQ(window.At(0, 0), 0xFF123456u);
}

// --- lateness -------------------------------------------------------------------------

TEST(FrameLateness, PercentilesToTheNextTenthOfAMillisecond) {
  using std::chrono::microseconds;
  // With no samples, every percentile is zero.
  FrameLateness lateness;
  EXPECT_EQ(lateness.Percentile(0.99), microseconds(0));
  // One hundred samples: 98 at 250 µs, one early one that counts as 0, and one at 46 ms. A
  // percentile reports the upper edge of its 0.1 ms bucket: 0 gives 100 µs and 250 gives 300 µs.
  // Percentile(1.0) gives the exact worst value.
  for (int i = 0; i < 98; ++i) lateness.Add(microseconds(250));
  lateness.Add(microseconds(-300));  // early counts as on time
  lateness.Add(microseconds(46'000));
  EXPECT_EQ(lateness.Count(), 100);
  EXPECT_EQ(lateness.Percentile(0.01), microseconds(100));
  EXPECT_EQ(lateness.Percentile(0.5), microseconds(300));
  EXPECT_EQ(lateness.Percentile(0.99), microseconds(300));
  EXPECT_EQ(lateness.Percentile(1.0), microseconds(46'000));
  // Three seconds is beyond the last bucket but is still kept exactly as Max and as
  // Percentile(1.0).
  lateness.Add(std::chrono::seconds(3));  // past the last bucket: still the worst
  EXPECT_EQ(lateness.Max(), std::chrono::seconds(3));
  EXPECT_EQ(lateness.Percentile(1.0), std::chrono::seconds(3));
  // With 101 samples, the 99% rank falls on the 46 ms sample, which the summary shows as its
  // bucket's upper edge, 46.1 ms. The median stays 0.3 ms.
  EXPECT_NE(lateness.Summary().find("median 0.3 ms, 99% 46.1 ms, max 3000.0 ms"), std::string::npos)
      << lateness.Summary();
}

}  // namespace
}  // namespace appgen
