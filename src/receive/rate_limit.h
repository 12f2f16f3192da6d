#pragma once
// How many applications each sender address has sent in the last hour, kept in a small
// state file in the inbox under a lock (flock), so that the receiver's processes, one per
// request, count together. A request takes a slot before its body is read and gives it
// back when nothing was stored, so that only stored applications count and several
// requests at once can never pass the limit together.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace appgen {

inline constexpr std::string_view kRateFile = ".appgen-receive-rate";
inline constexpr std::time_t kRateWindow = 3600;

struct RateSlot {
  std::string token;  // names the slot, to give it back
};

// What a request gets: a slot, or the seconds until one is free.
struct RateDecision {
  std::optional<RateSlot> slot;
  std::time_t retryAfter = 0;
};

// Takes a slot for `address` in the state file `file` at `now`, unless `perHour` slots
// (0: no limit) of the last hour are taken. Throws std::system_error when the file cannot
// be read or written.
RateDecision TakeRateSlot(const std::filesystem::path& file, std::string_view address, int perHour,
                          std::time_t now);

// Gives the slot back (its request stored nothing).
void GiveBackRateSlot(const std::filesystem::path& file, const RateSlot& slot, std::time_t now);

}  // namespace appgen
