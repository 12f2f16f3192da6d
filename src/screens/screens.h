#pragma once
// The four full-screen pictures stored in the program, crunched, and their decoder.

#include <cstdint>
#include <span>

namespace appgen {

class Pc;

// A crunched screen: the byte codes and, by the span's size, their length.
struct ScreenImage {
  std::span<const std::uint8_t> bytes;
};

extern const ScreenImage MainScreen;
extern const ScreenImage ViewerScreen;
extern const ScreenImage FormScreen;
extern const ScreenImage ExitScreen;

// Decodes a crunched screen into `destination` (80-column cells, character then
// attribute), starting at its first byte. Writes that would fall beyond the end of
// `destination` are dropped.
void UncrunchScreen(std::span<const std::uint8_t> image, std::span<std::uint8_t> destination);

// Paints a stored screen into the text frame buffer from row 1, column 1.
void UncrunchScreen(Pc& pc, const ScreenImage& image);

}  // namespace appgen
