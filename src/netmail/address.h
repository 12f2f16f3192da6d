#pragma once
// FidoNet-technology addresses: zone:net/node[.point][@domain], each number 0-65535.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appgen {

struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  std::string domain;  // empty when none was given

  bool operator==(const FtnAddress&) const = default;
};

// Parses `text` as a whole; on a mistake returns nothing and sets `problem` to a short
// explanation (without the text itself, which the caller quotes as it sees fit). Zone 0
// is refused: no network uses it, and a tosser takes it for "no zone".
std::optional<FtnAddress> ParseFtnAddress(std::string_view text, std::string& problem);

// "1:2/3", "1:2/3.4", "1:2/3.4@domain": what was parsed, with the point only when not 0.
std::string FormatFtnAddress(const FtnAddress& address);
// The same without point and domain ("1:2/3"), as INTL names a system.
std::string FormatNodeAddress(const FtnAddress& address);

}  // namespace appgen
