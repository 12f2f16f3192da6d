// Where the window puts the picture.

#include "hosts/window/picture.h"

#include <gtest/gtest.h>

namespace appgen {
namespace {

struct Placement {
  Size output;
  Size picture;
  bool integerScale;
  PictureRect expected;
};

TEST(PlacePicture, FillsAtFourByThreeOrScalesByWholeNumbers) {
  const Placement cases[] = {
      {{1024, 768}, {720, 400}, false, {0, 0, 1024, 768}},    // exactly 4:3
      {{1024, 600}, {720, 400}, false, {112, 0, 800, 600}},   // wide: bars left and right
      {{800, 800}, {640, 400}, false, {0, 100, 800, 600}},    // tall: bars above and below
      {{1025, 768}, {720, 400}, false, {0, 0, 1024, 768}},    // an odd pixel left over
      {{1024, 768}, {720, 400}, true, {152, 184, 720, 400}},  // 1x fits, 2x does not
      {{1920, 1080}, {720, 400}, true, {240, 140, 1440, 800}},
      {{1920, 1080}, {640, 400}, true, {320, 140, 1280, 800}},
      {{640, 480}, {720, 400}, true, {0, 0, 640, 480}},  // smaller than 1x: fill instead
  };
  for (const Placement& c : cases) {
    EXPECT_EQ(PlacePicture(c.output, c.picture, c.integerScale), c.expected)
        << c.output.width << "x" << c.output.height << (c.integerScale ? " integer" : "");
  }
}

TEST(LargestFourByThree, FitsTheBounds) {
  EXPECT_EQ(LargestFourByThree({1920, 1053}), (Size{1404, 1053}));
  EXPECT_EQ(LargestFourByThree({1280, 1024}), (Size{1280, 960}));
  EXPECT_EQ(LargestFourByThree({1024, 768}), (Size{1024, 768}));
  EXPECT_EQ(LargestFourByThree({0, 0}), (Size{0, 0}));
}

}  // namespace
}  // namespace appgen
