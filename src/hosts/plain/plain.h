#pragma once
// Plain mode as a front-end: the program as a text dialogue on a terminal's port, and
// `appgen --plain` on standard input and output.

#include <string>

#include "hosts/options.h"
#include "hosts/plain/plain_host.h"

namespace appgen {

// Runs the program in plain mode on `port`; returns its exit code, with what the exit
// had to say in `message` (a run-time error's report), if anything.
int RunPlainSession(TerminalPort& port, const PlainSettings& settings, std::string& message);

// Runs the program in plain mode on standard input and output (a terminal, or pipes);
// returns its exit code.
int RunPlainInTerminal(const Options& options);

}  // namespace appgen
