/*
 * Moves each character by rewriting it at every column from 80 down to its own, using the
 * console's cursor and write calls.
 */
#include "display/slide_in.h"

#include "display/console.h"
#include "display/short_string.h"
#include "display/video.h"

namespace appgen {

void SlideInText(Pc& pc, Console& con, std::string_view text, int row, std::uint8_t color,
                 std::uint8_t background) {
  const std::string shown = KeepFirst(text, kSlideInCapacity);
  const int length = static_cast<int>(shown.size());
  WaitRetrace(pc);
  SetTextColor(con, color);
  SetTextBackground(con, background);
  for (int i = 1; i <= length; ++i) {
    const auto character = static_cast<std::uint8_t>(shown[static_cast<std::size_t>(i - 1)]);
    // Character i makes 81-i steps: the first one takes 80, the third one takes 78.
    for (int column = 80; column >= i; --column) {
      // The first step, at column 80, has no earlier cell to wipe.
      if (column != 80) {
        // Wipe the cell the character just left: black on the background.
        MoveCursor(pc, con, column + 1, row);
        SetTextColor(con, 0);
        WriteChar(pc, con, ' ');
      }
      SetTextColor(con, color);
      MoveCursor(pc, con, column, row);
      WriteChar(pc, con, character);
      DelayMs(pc, 1);
    }
  }
}

}  // namespace appgen
