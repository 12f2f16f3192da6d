// Output paced to the link: a simulated link (a queue drained at a fixed rate, answers
// coming back once the bytes before their question have passed) against the pacer.

#include "hosts/terminal/link_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace appgen {
namespace {

// A link of `rate` bytes a second and a fixed latency each way, with a host offering a
// frame of `frameBytes` every emulated frame and sending it when the pacer lets it.
struct LinkRun {
  std::uint64_t rate = 125000;
  Nanoseconds latency = 10 * kMillisecond;
  std::uint64_t frameBytes = 5000;
  bool answers = true;
  Nanoseconds length = 5 * kSecond;

  int framesSent = 0;
  Nanoseconds worstDelay = 0;  // from a frame sent to its last byte shown
  std::uint64_t worstInFlight = 0;

  void Run(LinkPacer& pacer) {
    struct Chunk {
      Nanoseconds shown;  // when its last byte has crossed the link
      bool question;
    };
    std::deque<Chunk> link;
    Nanoseconds linkFree = 0;  // when the link has sent all queued bytes
    for (Nanoseconds now = 0; now < length; now += kMillisecond) {
      while (!link.empty() && link.front().shown + (link.front().question ? latency : 0) <= now) {
        if (link.front().question && answers) pacer.Answered(now);
        link.pop_front();
      }
      if (now % kFramePeriod >= kMillisecond || !pacer.MaySend(now)) continue;
      pacer.Sent(frameBytes, now);
      linkFree = std::max(linkFree, now + latency) +
                 static_cast<Nanoseconds>(frameBytes * kSecond / rate);
      worstDelay = std::max(worstDelay, linkFree - now);
      link.push_back({linkFree, false});
      ++framesSent;
      if (pacer.WantsQuestion(now)) {
        pacer.Asked(now);
        link.push_back({linkFree, true});
      }
      worstInFlight = std::max(worstInFlight, pacer.InFlight());
    }
  }
};

TEST(LinkPacer, KeepsAboutATenthOfASecondOnItsWayAtEachRate) {
  struct Case {
    std::uint64_t rate;
    std::uint64_t frameBytes;
  };
  for (const Case c : {Case{125000, 5000}, Case{32000, 5000}, Case{32000, 400},
                       Case{12'500'000, 5000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " B/s, frames of " + std::to_string(c.frameBytes));
    LinkPacer pacer;
    LinkRun run;
    run.rate = c.rate;
    run.frameBytes = c.frameBytes;
    run.Run(pacer);
    // The link is kept busy: at least 80 % of its rate, or every frame where it is fast.
    const double carried =
        static_cast<double>(static_cast<std::uint64_t>(run.framesSent) * c.frameBytes) / 5.0;
    const double offered = static_cast<double>(c.frameBytes) * 1e9 / kFramePeriod;
    EXPECT_GT(carried, 0.8 * std::min(static_cast<double>(c.rate), offered));
    // A frame is shown within about 100 ms of being sent, plus one frame's own time.
    const Nanoseconds frameTime = static_cast<Nanoseconds>(c.frameBytes * kSecond / c.rate);
    EXPECT_LT(run.worstDelay, 150 * kMillisecond + 2 * frameTime + 2 * run.latency);
    // Measured where the frames offered are more than the link carries.
    if (offered > static_cast<double>(c.rate)) {
      EXPECT_NEAR(static_cast<double>(pacer.Rate()), static_cast<double>(c.rate),
                  0.25 * static_cast<double>(c.rate));
    }
  }
}

// A pty between the host and a 125000 B/s link: a write larger than the pty's buffer
// blocks until the link has taken the rest, and answers that came meanwhile are read only
// after it, together. Their late reading must not make the link look faster than it is.
TEST(LinkPacer, AnswersReadLateAfterABlockedWriteDoNotInflateTheRate) {
  constexpr std::uint64_t kRate = 125000;
  constexpr std::uint64_t kPtyBuffer = 16384;
  const auto crossing = [](std::uint64_t bytes) {
    return static_cast<Nanoseconds>(bytes * kSecond / kRate);
  };
  LinkPacer pacer;
  std::deque<Nanoseconds> answers;  // when each question's answer reaches the host
  Nanoseconds linkFree = 0;
  Nanoseconds now = 0;
  // Small frames (a fade's passing steps), then a large one (its last), then small again.
  std::vector<std::uint64_t> frames(12, 9000);
  frames.push_back(39000);
  frames.insert(frames.end(), 6, 9000);
  for (const std::uint64_t bytes : frames) {
    while (!pacer.MaySend(now)) {
      ASSERT_FALSE(answers.empty()) << "waits for an answer that never comes";
      now = std::max(now, answers.front());
      answers.pop_front();
      pacer.Answered(now);
    }
    pacer.Sent(bytes, now);
    linkFree = std::max(linkFree, now) + crossing(bytes);
    // The write returns once all but the pty's buffer has gone onto the link.
    const Nanoseconds written = std::max(now, linkFree - crossing(kPtyBuffer));
    const bool ask = pacer.WantsQuestion(now);
    if (ask) pacer.Asked(now);
    pacer.Written(written);
    if (ask) answers.push_back(linkFree + kMillisecond);
    // Answers that came while the write was blocked are read now, one after another.
    now = written;
    while (!answers.empty() && answers.front() <= now) {
      answers.pop_front();
      pacer.Answered(now);
    }
    EXPECT_LT(pacer.Rate(), kRate * 5 / 4) << "after a frame of " << bytes;
    now += kFramePeriod;
  }
  EXPECT_GT(pacer.Rate(), kRate * 3 / 4);
}

TEST(LinkPacer, ATerminalThatNeverAnswersGetsASteadyRate) {
  LinkPacer pacer;
  LinkRun run;
  run.answers = false;
  run.rate = 12'500'000;
  run.length = 11 * kSecond;
  run.Run(pacer);
  EXPECT_FALSE(pacer.Answering(run.length));
  // At the assumed 125000 B/s: frames of 5000 bytes 25 a second once the first second
  // has shown that no answer comes.
  const double perSecond = run.framesSent / 10.0;
  EXPECT_GT(perSecond, 22.0);
  EXPECT_LT(perSecond, 27.0);
  EXPECT_FALSE(pacer.WantsQuestion(run.length)) << "no questions pile up";
}

TEST(LinkPacer, ASilentTerminalHasUnderASecondOnItsWayAtTheAssumedRate) {
  // 9,600 bit/s: 960 bytes a second. A frame of 10 kB goes a piece at a time.
  LinkPacer pacer;
  pacer.AssumeRate(960);
  EXPECT_EQ(pacer.Room(0), UINT64_MAX) << "a terminal that may answer";
  pacer.AnswersNothing();
  const std::uint64_t most = 960 * LinkPacer::kMostQueued / kSecond;
  EXPECT_EQ(pacer.Room(0), most);
  pacer.Sent(10000, 0);  // a frame of 10 kB
  pacer.Wrote(most, 0);
  EXPECT_EQ(pacer.Room(0), 0u);
  const Nanoseconds again = pacer.RoomAt(0);
  EXPECT_GT(again, 50 * kMillisecond) << "a piece's worth drains first";
  EXPECT_LT(again, 100 * kMillisecond);
  EXPECT_GE(pacer.Room(again), 64u);
  // Written as the room comes, the output never gets further ahead of the link.
  Nanoseconds now = again;
  std::uint64_t written = most;
  while (written < 10000) {
    const std::uint64_t piece = std::min<std::uint64_t>(pacer.Room(now), 10000 - written);
    pacer.Wrote(piece, now);
    written += piece;
    const double drained = static_cast<double>(now) * 960.0 / kSecond;
    EXPECT_LE(static_cast<double>(written) - drained, static_cast<double>(most) + 1.0);
    now = pacer.RoomAt(now);
  }
  EXPECT_NEAR(static_cast<double>(now) / kSecond, (10000.0 - static_cast<double>(most)) / 960.0, 0.2);
  // An answer after all: frames are paced by the answers instead.
  pacer.Asked(now);
  pacer.Answered(now + 10 * kMillisecond);
  pacer.Sent(500, now + 20 * kMillisecond);
  EXPECT_EQ(pacer.Room(now + 20 * kMillisecond), UINT64_MAX);
}

TEST(LinkPacer, AnswersNobodyAskedForChangeNothing) {
  LinkPacer pacer;
  pacer.Answered(kMillisecond);
  EXPECT_TRUE(pacer.MaySend(kMillisecond));
  pacer.Sent(LinkPacer::kFirstBudget, 2 * kMillisecond);
  pacer.Asked(2 * kMillisecond);
  EXPECT_FALSE(pacer.MaySend(2 * kMillisecond)) << "the first budget is spent";
  pacer.Answered(40 * kMillisecond);
  EXPECT_TRUE(pacer.MaySend(40 * kMillisecond));
  EXPECT_EQ(pacer.RoundTrip(), 38 * kMillisecond);
  pacer.Sent(500, 50 * kMillisecond);
  EXPECT_FALSE(pacer.WantsQuestion(50 * kMillisecond)) << "a small change asks nothing";
}

TEST(LinkPacer, ALateAnswerAfterTheFallbackLeavesTheLinkFlowing) {
  LinkPacer pacer;
  pacer.Sent(20000, 0);
  pacer.Asked(0);
  // Not yet: 20000 bytes may take 1.25 s on a slow link, and a second more is allowed.
  EXPECT_TRUE(pacer.Answering(2 * kSecond));
  EXPECT_FALSE(pacer.MaySend(2 * kSecond));
  EXPECT_FALSE(pacer.Answering(2500 * kMillisecond));
  ASSERT_TRUE(pacer.MaySend(2500 * kMillisecond)) << "the steady rate after the wait";
  pacer.Sent(5000, 2500 * kMillisecond);
  EXPECT_FALSE(pacer.WantsQuestion(2500 * kMillisecond));
  pacer.Answered(2600 * kMillisecond);  // the slow link's answer after all
  EXPECT_TRUE(pacer.Answering(2600 * kMillisecond));
  EXPECT_TRUE(pacer.MaySend(2600 * kMillisecond)) << "no question on its way: never stuck";
  EXPECT_TRUE(pacer.WantsQuestion(2600 * kMillisecond)) << "the bytes sent meanwhile";
}

}  // namespace
}  // namespace appgen
