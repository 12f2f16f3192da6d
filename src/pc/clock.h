#pragma once
// The emulated PC's clock. It moves only when the program waits or pays for
// slow hardware access; a front-end holds it to the wall clock (or not at all).

#include <cstdint>

namespace appgen {

using Nanoseconds = std::int64_t;

constexpr Nanoseconds kMillisecond = 1'000'000;
constexpr Nanoseconds kSecond = 1'000'000'000;

// One frame of the 400-line VGA modes: 70.086 frames a second.
constexpr Nanoseconds kFramePeriod = 14'268'184;

// Vertical retrace: port 3DAh bit 3 is set for this long at the start of each frame.
constexpr Nanoseconds kRetraceLength = 636'000;

// Cost of one write to the colour-table data port: a full 768-byte table takes a frame.
constexpr Nanoseconds kDacWriteCost = kFramePeriod / 768;

// Cost of one read of the status port and of one keyboard test.
constexpr Nanoseconds kPortReadCost = 1'000;
constexpr Nanoseconds kKeyTestCost = 5'000;

class Clock {
 public:
  Nanoseconds Now() const { return now_; }
  std::int64_t Frame() const { return now_ / kFramePeriod; }
  Nanoseconds NextFrameStart() const { return (Frame() + 1) * kFramePeriod; }
  bool InRetrace() const { return now_ % kFramePeriod < kRetraceLength; }
  // The next moment at which bit 3 of port 3DAh changes.
  Nanoseconds NextRetraceEdge() const;

  // Moves the clock on; returns true when a frame boundary was passed.
  bool Advance(Nanoseconds by);

 private:
  Nanoseconds now_ = 0;
};

}  // namespace appgen
