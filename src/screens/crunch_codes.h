#pragma once
// The byte codes of a crunched screen, shared by the decoder and the crunch tool's
// encoder; codes from 32 up are characters.

#include <cstdint>

namespace appgen::crunch_codes {

inline constexpr std::uint8_t kFirstForeground = 0;   // 0-15: foreground := code
inline constexpr std::uint8_t kLastForeground = 15;
inline constexpr std::uint8_t kFirstBackground = 16;  // 16-23: background := code - 16
inline constexpr std::uint8_t kLastBackground = 23;
inline constexpr std::uint8_t kNewLine = 24;
inline constexpr std::uint8_t kSpaceRun = 25;         // count n: n + 1 spaces
inline constexpr std::uint8_t kCharacterRun = 26;     // count n, character: n + 1 copies
inline constexpr std::uint8_t kBlinkToggle = 27;
inline constexpr std::uint8_t kFirstCharacter = 32;

}  // namespace appgen::crunch_codes
