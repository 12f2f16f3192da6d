#pragma once
// The document viewer: a text file in a 29-row window of the 80x50 text screen.

#include <string>

namespace appgen {

class Pc;

// Shows the document (the first 12 characters of the name) in the 50-row screen until
// Esc; called and left in mode 03h. A document that cannot be opened for reading ends
// the program with exit code 1 and the screen untouched; any other failure to read it
// ends it with a run-time error.
void ViewDocument(Pc& pc, const std::string& fileName);

}  // namespace appgen
