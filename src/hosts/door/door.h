#pragma once
// The door front-end: the program for one caller of a BBS, on the channel the drop file
// names, with a door's rules (time left, idle, hang-up) and a log line per session.

#include "hosts/options.h"
#include "pc/host.h"

namespace appgen {

// Runs `program` as a door; returns its exit code. Writes nothing to standard error.
int RunAsDoor(const Options& options, const Program& program);

}  // namespace appgen
