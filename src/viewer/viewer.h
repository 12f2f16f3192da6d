#pragma once
// The document viewer: a text file in a 29-row window of the 80x50 text screen.

#include <string>

namespace appgen {

class Pc;

// Shows the document until Esc; called and left in mode 03h. A document that cannot
// be opened ends the program with exit code 1.
void ViewDocument(Pc& pc, const std::string& fileName);

}  // namespace appgen
