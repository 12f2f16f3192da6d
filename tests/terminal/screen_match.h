#pragma once
// Compares what libvterm shows with the emulated text screen, cell by cell: the glyph
// from the shared code page 437 table, the VGA colours through the adapter's palette,
// blink, and the cursor.

#include <string>

#include "hosts/terminal/text/screen_painter.h"
#include "hosts/terminal/text/viewport.h"
#include "pc/adapter.h"
#include "vterm_screen.h"

namespace appgen::testing {

// The first few differences, one a line; empty when every cell of the part of the
// screen the viewport shows matches, its markers are in place and the rest is black.
// Without a viewport: the window at the top left, or the screen centred.
std::string ScreenDifferences(const VtermScreen& screen, const Adapter& adapter, ColourMode colours,
                              OutputEncoding encoding = OutputEncoding::Utf8);
std::string ScreenDifferences(const VtermScreen& screen, const Adapter& adapter, ColourMode colours,
                              const Viewport& view, OutputEncoding encoding = OutputEncoding::Utf8);

// The cells a BBS terminal shows as a full block in one of the eight colours it takes as
// backgrounds over another colour (where many fonts leave a hairline of the background),
// one a line; empty when there are none.
std::string BbsHairlines(const VtermScreen& screen);

// Empty when the terminal's cursor is where and as the emulated one is (its shape too,
// unless `shape` is false: BBS terminals are not told one).
std::string CursorDifferences(const VtermScreen& screen, const Adapter& adapter,
                              bool shape = true);
std::string CursorDifferences(const VtermScreen& screen, const Adapter& adapter,
                              const Viewport& view, bool shape = true);

}  // namespace appgen::testing
