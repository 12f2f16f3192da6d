#include "display/font_pair.h"

namespace appgen {

// Temporary stand-in until the font files are read: the BIOS font stays in use.
void LoadFontPair(Pc&) {}

}  // namespace appgen
