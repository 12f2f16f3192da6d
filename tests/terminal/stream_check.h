#pragma once
// Reads the front-end's output as a terminal would, to catch screen content that would
// act as a control character: only escape sequences and the cursor controls CR, LF and
// BS may appear between the text. Code page 437 text comes back as UTF-8 (through the
// shared glyph table) so that libvterm can show it.

#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/text/screen_painter.h"

namespace appgen::testing {

struct CheckedStream {
  std::string utf8;                 // the same output with UTF-8 text
  std::vector<std::string> faults;  // what a terminal would have taken as a control
};

CheckedStream CheckStream(std::string_view bytes, OutputEncoding encoding);

// What a BBS terminal may be sent: only SGR 0, 1, 5, 7, 30-37, 40-47, CUP, cursor moves,
// ED, EL, cursor show/hide and autowrap, mouse reports (1000, 1006: the wheel, while the
// screen is taller than the terminal) and the cursor-position question that paces the
// link; CR, and line feeds where a CR follows them (a BBS may send LF on as CR LF). Returns
// the first thing outside that, or an empty string.
std::string OutsideTheBbsSubset(std::string_view bytes);

}  // namespace appgen::testing
