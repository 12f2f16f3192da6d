#pragma once
// The web front-end: the program on a canvas of the page, compiled to WebAssembly.

#include "pc/host.h"

namespace appgen {

// Runs `program` on a PC shown on the page's canvas, with the page's keys, and tells the
// page its end (and the report of a run-time error). Returns the program's exit code.
int RunOnPage(const Program& program);

}  // namespace appgen
