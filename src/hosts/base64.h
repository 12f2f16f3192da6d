#pragma once
// Base64 (RFC 4648, with padding): how kitty pictures and CTerm fonts travel in escape
// sequences.

#include <cstdint>
#include <span>
#include <string>

namespace appgen {

std::string Base64(std::span<const std::uint8_t> bytes);

}  // namespace appgen
