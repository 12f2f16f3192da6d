/*
 * Checks the emulated PC clock's timing: retrace waits, the frame rate, the cost of colour table
 * port writes, when the host front end is synchronised, and how repeated keyboard tests move time
 * forward.
 */
#include "pc/clock.h"

#include <gtest/gtest.h>

#include "display/video.h"
#include "pc/pc.h"
#include "testing/key_queue_host.h"

namespace appgen {
namespace {

TEST(Clock, RetraceWaitReturnsJustAfterTheRetraceBegins) {
  NoHost host;
  Pc pc(host);
  for (Nanoseconds start : {Nanoseconds{0}, kRetraceLength / 2, kFramePeriod / 2, kFramePeriod - 1}) {
    // Moves the clock to the given phase within a later frame. The four phases fall at the frame
    // start, inside the retrace, mid-frame, and one unit before the boundary.
    pc.clock.Advance(start - pc.clock.Now() % kFramePeriod + kFramePeriod);
    const std::int64_t frameBefore = pc.clock.Frame();
    WaitRetrace(pc);
    EXPECT_TRUE(pc.clock.InRetrace()) << start;
    EXPECT_LT(pc.clock.Now() % kFramePeriod, 5'000) << start;
    // A wait begun inside a retrace waits for the next one.
    EXPECT_EQ(pc.clock.Frame(), frameBefore + 1) << start;
  }
}

TEST(Clock, RetraceWaitsRunAtSeventyPointZeroEightSixHertz) {
  NoHost host;
  Pc pc(host);
  WaitRetrace(pc);
  const Nanoseconds start = pc.clock.Now();
  // 701 waits span 701 frame periods, so waits per second measure the frame rate.
  for (int i = 0; i < 701; ++i) WaitRetrace(pc);
  const double seconds = static_cast<double>(pc.clock.Now() - start) / kSecond;
  EXPECT_NEAR(701 / seconds, 70.086, 0.001);
}

TEST(Clock, AFullColourTableWriteTakesAboutOneFrame) {
  NoHost host;
  Pc pc(host);
  pc.OutPort(0x3C8, 0);
  // 768 writes cover 256 entries of three components each. Together they cost one frame period,
  // give or take 1000.
  for (int i = 0; i < 768; ++i) pc.OutPort(0x3C9, 0);
  EXPECT_NEAR(static_cast<double>(pc.clock.Now()), static_cast<double>(kFramePeriod), 1000.0);
}

TEST(Clock, FrontEndIsCalledAtEachFrameBoundaryAndEachWait) {
  testing::KeyQueueHost host;
  Pc pc(host);
  // Half a frame crosses no boundary and the next full frame crosses one; a Wait adds its own
  // call.
  pc.Elapse(kFramePeriod / 2);
  EXPECT_EQ(host.syncCalls, 0);
  pc.Elapse(kFramePeriod);
  EXPECT_EQ(host.syncCalls, 1);
  pc.Wait(kMillisecond);
  EXPECT_EQ(host.syncCalls, 2);
}

TEST(Clock, BusyKeyboardTestsIdleFrameByFrame) {
  NoHost host;
  Pc pc(host);
  int tests = 0;
  // The cap of 1000 tests ends the loop even if a test never moves the clock.
  while (pc.clock.Now() < kSecond && tests < 1000) {
    pc.TestForKey();
    ++tests;
  }
  // About two tests a frame, not hundreds of thousands of tiny steps.
  EXPECT_LT(tests, 200);
  EXPECT_GE(pc.clock.Now(), kSecond);
}

}  // namespace
}  // namespace appgen
