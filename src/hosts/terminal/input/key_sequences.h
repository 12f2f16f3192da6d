#pragma once
// The PC key each of the terminals' key sequences stands for (xterm, VT220, rxvt, the
// Linux console, tmux and the BBS terminals). Used by the key decoder.

#include <array>
#include <optional>
#include <string_view>

#include "pc/keyboard.h"

namespace appgen {

// A control sequence's numeric parameters: "1;5" -> {1, 5}; sub-parameters after ':'
// are ignored, values are capped.
struct SequenceParameters {
  std::array<int, 16> values{};
  int count = 0;
  int At(int index, int fallback) const {
    return index < count && values[static_cast<std::size_t>(index)] > 0
               ? values[static_cast<std::size_t>(index)]
               : fallback;
  }
};
SequenceParameters ParseParameters(std::string_view text);

// `ESC [ parameters final` without a private marker or intermediates.
std::optional<KeyPress> CsiKey(const SequenceParameters& parameters, char final);
// `ESC O parameters final`.
std::optional<KeyPress> Ss3Key(const SequenceParameters& parameters, char final);

}  // namespace appgen
