#pragma once
// Slide-in text: each character enters a screen row at column 80 and travels left, one
// column per millisecond, to its place; then the next one follows. Used for the form's
// prompts and its closing message.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace appgen {

class Pc;
struct Console;

// The longest text that slides in; the rest of a longer one is not shown.
inline constexpr std::size_t kSlideInCapacity = 50;

// Slides the first 50 characters of `text` into `row` (1-24), ending as `color` on
// `background`; every cell a character passed through becomes a space in foreground 0.
// Waits for a vertical retrace first. Keys pressed meanwhile stay in the keyboard
// buffer. The console is left at `color` on `background`.
void SlideInText(Pc& pc, Console& con, std::string_view text, int row, std::uint8_t color,
                 std::uint8_t background);

}  // namespace appgen
