#pragma once
// The terminal front-end: the program in a text terminal, locally or over SSH.

#include "hosts/options.h"
#include "pc/host.h"

namespace appgen {

// Runs `program` in the terminal on standard input and output; returns its exit code.
// Each application saved goes to `saved` once the terminal has been given back.
int RunInTerminal(const Options& options, const Program& program, const ApplicationSink& saved = {});

}  // namespace appgen
