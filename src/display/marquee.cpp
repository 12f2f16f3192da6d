/*
 * Scrolls the marquee by copying cells already on screen. On each retrace the top row shifts one
 * cell left and the bottom row one cell right. The next character of the text then enters at the
 * top row's right end and at the bottom row's left end.
 */
#include "display/marquee.h"

#include "display/console.h"
#include "display/video.h"
#include "pc/pc.h"

namespace appgen {

namespace {

// 1-based (row, column) of the text frame buffer.
void CopyCell(Pc& pc, int row, int toColumn, int fromColumn) {
  Adapter& adapter = pc.adapter;
  adapter.PutCell(toColumn - 1, row - 1, adapter.CharAt(fromColumn - 1, row - 1),
                  adapter.AttrAt(fromColumn - 1, row - 1));
}

}  // namespace

void RunMarquee(Pc& pc, Console& con) {
  const MarqueeConfig& config = kMarqueeConfig;
  const std::size_t length = MarqueeText.size();
  std::size_t i = 1;
  for (;;) {
    WaitRetrace(pc);
    for (int c = config.FirstCol; c <= config.LastCol - 1; ++c) CopyCell(pc, config.TopRow, c, c + 1);
    // Copies from the right end backward, so that each cell is read before it is overwritten.
    for (int c = config.LastCol; c >= config.FirstCol + 1; --c) CopyCell(pc, config.BottomRow, c, c - 1);
    const auto character = static_cast<std::uint8_t>(MarqueeText[i - 1]);
    pc.adapter.PutCell(config.LastCol - 1, config.TopRow - 1, character, config.Attribute);
    pc.adapter.PutCell(config.FirstCol - 1, config.BottomRow - 1, character, config.Attribute);
    // Example with a length of 4: i runs 1, 2, 3, 4, 1.
    i = (i % length) + 1;
    if (KeyWaiting(pc, con)) return;
  }
}

}  // namespace appgen
