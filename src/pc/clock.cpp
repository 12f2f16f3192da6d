/*
 * Finds the next change of the retrace bit and advances the clock, reporting crossed frame
 * boundaries.
 */
#include "pc/clock.h"

namespace appgen {

Nanoseconds Clock::NextRetraceEdge() const {
  const Nanoseconds frameStart = Frame() * kFramePeriod;
  if (InRetrace()) return frameStart + kRetraceLength;
  return frameStart + kFramePeriod;
}

bool Clock::Advance(Nanoseconds by) {
  // A zero or negative step leaves time unchanged and reports no frame.
  if (by <= 0) return false;
  const std::int64_t before = Frame();
  now_ += by;
  return Frame() != before;
}

}  // namespace appgen
