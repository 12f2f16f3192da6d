#pragma once
// The title picture: 320x200 in 256 colours, faded in from black, shown until a key is
// pressed, faded out; the display is left in text mode 02h with the key still waiting.

#include <array>
#include <cstdint>
#include <string>

namespace appgen {

class Pc;
struct Console;

// A palette file: red, green, blue of each of the 256 colours, 0-63.
using PaletteData = std::array<std::uint8_t, 768>;

void ShowTitlePicture(Pc& pc, Console& con, const std::string& paletteName, const std::string& pictureName);

// The colours from black to the palette, and from the palette to black, in 64 steps
// written straight to the colour table.
void FadeIn(Pc& pc, const PaletteData& palette);
void FadeOut(Pc& pc, const PaletteData& palette);

// The picture module's own operations on the VGA.
void EnterPictureMode(Pc& pc);
void LeavePictureMode(Pc& pc);
void BlankPalette(Pc& pc);
void SetPalette(Pc& pc, const PaletteData& palette);

}  // namespace appgen
