#pragma once
// Holds the emulated clock to the wall clock for the real-time front-ends, with absolute
// deadlines: emulated time t is due at start + t on the steady clock, so the overshoot
// of one sleep never adds up over many.

#include <chrono>

#include "pc/clock.h"

namespace appgen {

class Pacer {
 public:
  using WallClock = std::chrono::steady_clock;

  Pacer() : start_(WallClock::now()) {}

  // The wall-clock moment at which emulated time `emulated` is due.
  WallClock::time_point Deadline(Nanoseconds emulated) const {
    return start_ + std::chrono::nanoseconds(emulated);
  }
  // The emulated time that is due now.
  Nanoseconds EmulatedNow() const;
  // Sleeps until emulated time `emulated` is due (returns at once if it is past).
  void SleepUntil(Nanoseconds emulated) const;
  // After a stall (a suspended process, a slow terminal) the emulated clock lags far
  // behind; move the anchor so that it does not race to catch up.
  void Resynchronise(Nanoseconds emulated, Nanoseconds allowedLag = 250 * kMillisecond);

 private:
  WallClock::time_point start_;
};

}  // namespace appgen
