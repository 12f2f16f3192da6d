#pragma once
// How late the presented frames reached the screen: each one's present time minus the
// wall-clock moment its emulated frame was due.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace appgen {

class FrameLateness {
 public:
  using Duration = std::chrono::nanoseconds;

  void Add(Duration late);
  std::int64_t Count() const { return count_; }
  // The lateness that this share (0-1) of the frames stays within, to the next 0.1 ms
  // (a frame early counts as on time).
  Duration Percentile(double share) const;
  Duration Max() const { return max_; }
  // One line: count, median, 99th percentile, worst.
  std::string Summary() const;

 private:
  static constexpr Duration kBucket = std::chrono::microseconds(100);
  static constexpr std::size_t kBuckets = 10'000;  // one second; later ones share the last

  std::array<std::uint32_t, kBuckets> buckets_{};
  std::int64_t count_ = 0;
  Duration max_{0};
};

}  // namespace appgen
