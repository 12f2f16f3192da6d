#pragma once
// The two text fonts shown at once: bright characters (attribute bit 3 set) in the face
// of "broadway.fnt", normal ones in the face of "computer.fnt".

namespace appgen {

class Pc;

void LoadFontPair(Pc& pc);

}  // namespace appgen
