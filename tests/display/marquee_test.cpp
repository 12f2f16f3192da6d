/*
 * Tests a scrolling marquee on an 80-column console: text enters row 12 at the right edge and row
 * 22 at the left edge, mirrored, one character per retrace. The fixture first paints both rows
 * grey with attribute 0x78, so the tests can watch that band give way to 0x70 cells. A StepCounter
 * host ends each run by pressing space once the frames counted since RunSteps began reach the
 * requested step count. Row takes 1-based row numbers, while the adapter's rows are 0-based.
 */
#include "display/marquee.h"

#include <gtest/gtest.h>

#include "display/console.h"
#include "pc/pc.h"

namespace appgen {
namespace {

// Presses a key once the marquee has made a set number of steps (one per retrace, so
// one per frame boundary).
class StepCounter final : public Host {
 public:
  std::int64_t stopAfterFrames = 0;
  std::int64_t startFrame = 0;
  void Sync(Pc& pc) override {
    // Pressing only into an empty keyboard leaves at most one key queued by this host, however
    // often Sync is called after the count is reached.
    if (pc.clock.Frame() - startFrame >= stopAfterFrames && pc.keyboard.Empty()) pc.keyboard.Press({0x39, ' '});
  }
  void KeyboardEmpty(Pc&, bool) override {}
};

class Marquee : public ::testing::Test {
 protected:
  Marquee() {
    StartConsole(pc, con);
    for (int column = 0; column < 80; ++column) {
      pc.adapter.PutCell(column, 11, ' ', 0x78);
      pc.adapter.PutCell(column, 21, ' ', 0x78);
    }
  }

  // Runs the marquee for `steps` steps.
  void RunSteps(std::int64_t steps) {
    // The start frame is taken before RunMarquee, so steps are counted from this call and not from
    // the fixture's setup.
    host.startFrame = pc.clock.Frame();
    host.stopAfterFrames = steps;
    RunMarquee(pc, con);
  }
  std::string Row(int row) const {
    std::string text;
    // row - 1 maps the 1-based row to the adapter's 0-based row, so Row(12) reads adapter row 11.
    for (int column = 0; column < 80; ++column) text += static_cast<char>(pc.adapter.CharAt(column, row - 1));
    return text;
  }

  StepCounter host;
  Pc pc{host};
  Console con;
};

TEST_F(Marquee, AfterEightyStepsRow12ReadsForwardAndRow22Backward) {
  RunSteps(80);
  const std::string first80(MarqueeText.substr(0, 80));
  EXPECT_EQ(Row(12), first80);
  // Row 22 holds the same 80 characters in reverse, because that row fills from column 0
  // rightwards.
  EXPECT_EQ(Row(22), std::string(first80.rbegin(), first80.rend()));
  for (int column = 0; column < 80; ++column) {
    EXPECT_EQ(pc.adapter.AttrAt(column, 11), 0x70);
    EXPECT_EQ(pc.adapter.AttrAt(column, 21), 0x70);
  }
}

TEST_F(Marquee, TheGreyBandIsPushedOutCellByCell) {
  RunSteps(3);
  EXPECT_EQ(Row(12).substr(77), std::string(MarqueeText.substr(0, 3)));
  EXPECT_EQ(pc.adapter.AttrAt(76, 11), 0x78);
  EXPECT_EQ(pc.adapter.AttrAt(77, 11), 0x70);
  EXPECT_EQ(pc.adapter.AttrAt(3, 21), 0x78);
}

TEST_F(Marquee, TheTextStartsAgainAfterItsLength) {
  ASSERT_EQ(MarqueeText.size(), 249u);
  // 249 + 1 = 250 steps: after 249 steps the whole text has passed through, and step 250 brings
  // MarqueeText[0] back in at column 79, with the last character one cell to its left.
  RunSteps(static_cast<std::int64_t>(MarqueeText.size()) + 1);
  EXPECT_EQ(pc.adapter.CharAt(79, 11), static_cast<std::uint8_t>(MarqueeText[0]));
  EXPECT_EQ(pc.adapter.CharAt(78, 11), static_cast<std::uint8_t>(MarqueeText.back()));
  EXPECT_EQ(pc.adapter.CharAt(0, 21), static_cast<std::uint8_t>(MarqueeText[0]));
}

TEST_F(Marquee, AKeyAlreadyWaitingStillLetsExactlyOneStepHappen) {
  pc.keyboard.Press({0x1C, 0x0D});
  const std::int64_t before = pc.clock.Frame();
  RunMarquee(pc, con);
  // Even with a key already queued, one frame passes and one step is drawn before the marquee
  // returns.
  EXPECT_EQ(pc.clock.Frame(), before + 1);
  EXPECT_EQ(pc.adapter.CharAt(79, 11), static_cast<std::uint8_t>(MarqueeText[0]));
  EXPECT_EQ(pc.adapter.CharAt(78, 11), ' ');
  EXPECT_EQ(pc.keyboard.Count(), 1u);  // left unread
}

TEST_F(Marquee, StepsComeOncePerRetraceAt70Point086PerSecond) {
  const Nanoseconds start = pc.clock.Now();
  RunSteps(701);
  const double seconds = static_cast<double>(pc.clock.Now() - start) / kSecond;
  // 701 steps at one per frame should give about 70.086 steps per second of simulated time.
  EXPECT_NEAR(701 / seconds, 70.086, 0.1);
  // Each step's work is done right after the retrace begins.
  EXPECT_LT(pc.clock.Now() % kFramePeriod, kRetraceLength);
}

}  // namespace
}  // namespace appgen
