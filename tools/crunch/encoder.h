#pragma once
// Crunches a text screen (80-column cells, character then attribute) into the byte
// codes the program's screen decoder reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace appgen::crunch {

inline constexpr std::size_t kColumns = 80;
inline constexpr std::size_t kRowBytes = kColumns * 2;

// A blank the encoder leaves out at the end of a row: a space or NUL on black.
// Such cells are not written when the image is decoded, so they keep what was there.
constexpr bool IsDroppableBlank(std::uint8_t character, std::uint8_t attribute) {
  return (character == ' ' || character == 0) && (attribute & 0x70) == 0;
}

// The number of leading cells of a row (kRowBytes bytes) the encoder writes: the row
// up to and including its last cell that is not a droppable blank.
std::size_t WrittenCells(std::span<const std::uint8_t> row);

// Encodes whole rows of cells (`cells.size()` a multiple of kRowBytes): colour codes
// where the attribute changes, runs of 3 or more spaces and of 4 or more equal
// characters, control characters through a one-cell run, trailing blanks dropped and a
// new line code between rows; the image ends with the last row that writes a cell.
// Throws std::invalid_argument for a partial row.
std::vector<std::uint8_t> CrunchScreen(std::span<const std::uint8_t> cells);

}  // namespace appgen::crunch
