#pragma once
// Plain mode as a front-end: the program as a text dialogue on a terminal's port, and
// `appgen --plain` on standard input and output.

#include "hosts/options.h"
#include "hosts/plain/plain_host.h"
#include "hosts/terminal/session.h"
#include "pc/host.h"

namespace appgen {

// Runs `program` in plain mode on `port`: its exit code, what its end had to say and the
// applications it saved.
SessionResult RunPlainSession(TerminalPort& port, const PlainSettings& settings,
                              const Program& program);

// Runs `program` in plain mode on standard input and output (a terminal, or pipes);
// returns its exit code. Each application saved goes to `saved` at the end.
int RunPlainInTerminal(const Options& options, const Program& program,
                       const ApplicationSink& saved = {});

}  // namespace appgen
