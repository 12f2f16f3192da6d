#pragma once
// The terminal front-end: the program in a text terminal, locally or over SSH.

#include "hosts/options.h"

namespace appgen {

// Runs the program in the terminal on standard input and output; returns its exit code.
int RunInTerminal(const Options& options);

}  // namespace appgen
