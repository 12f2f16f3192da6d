/*
 * Converts between emulated nanoseconds and steady-clock time as offsets from the anchor start_,
 * and shifts that anchor when emulation falls behind.
 */
#include "hosts/realtime/pacer.h"

#include <thread>

namespace appgen {

Nanoseconds Pacer::EmulatedNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(WallClock::now() - start_).count();
}

void Pacer::SleepUntil(Nanoseconds emulated) const {
  const auto deadline = Deadline(emulated);
  if (WallClock::now() < deadline) std::this_thread::sleep_until(deadline);
}

void Pacer::Resynchronise(Nanoseconds emulated, Nanoseconds allowedLag) {
  const Nanoseconds lag = EmulatedNow() - emulated;
  // Moving the anchor by the whole lag makes EmulatedNow equal `emulated` again.
  if (lag > allowedLag) start_ += std::chrono::nanoseconds(lag);
}

}  // namespace appgen
