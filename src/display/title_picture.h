#pragma once
// The title picture: 320x200 in 256 colours, faded in from black, shown until a key is
// pressed, faded out; the display is left in text mode 02h with the key still waiting.

#include <string>

namespace appgen {

class Pc;
struct Console;

void ShowTitlePicture(Pc& pc, Console& con, const std::string& paletteName, const std::string& pictureName);

}  // namespace appgen
