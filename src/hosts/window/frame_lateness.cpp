/*
 * Keeps a histogram of frame lateness in 100 µs buckets, with the count and worst case, and
 * answers percentiles from each bucket's upper bound.
 */
#include "hosts/window/frame_lateness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace appgen {

void FrameLateness::Add(Duration late) {
  late = std::max(late, Duration{0});
  // Early frames count as 0; 250 µs lands in bucket 2, and everything from 999.9 ms on shares the
  // last bucket.
  const auto bucket = std::min<std::int64_t>(late / kBucket, static_cast<std::int64_t>(kBuckets) - 1);
  ++buckets_[static_cast<std::size_t>(bucket)];
  ++count_;
  max_ = std::max(max_, late);
}

FrameLateness::Duration FrameLateness::Percentile(double share) const {
  if (count_ == 0) return Duration{0};
  const auto wanted = static_cast<std::int64_t>(std::ceil(share * static_cast<double>(count_)));
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < kBuckets; ++i) {
    seen += buckets_[i];
    // With share 0.5 over 3 frames, wanted is 2, and the first bucket that brings the running sum
    // to 2 answers; share 0 still needs one frame.
    if (seen < std::max<std::int64_t>(wanted, 1)) continue;
    // The last bucket holds everything later: only the worst bounds it.
    return i + 1 == kBuckets ? max_ : std::min(max_, kBucket * static_cast<std::int64_t>(i + 1));
  }
  return max_;
}

std::string FrameLateness::Summary() const {
  const auto ms = [](Duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  char line[160];
  std::snprintf(line, sizeof line, "frames presented %lld, late by: median %.1f ms, 99%% %.1f ms, max %.1f ms",
                static_cast<long long>(count_), ms(Percentile(0.5)), ms(Percentile(0.99)), ms(max_));
  return line;
}

}  // namespace appgen
