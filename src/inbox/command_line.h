#pragma once
// appgen-inbox's command line: the commands (scan, list, show, nodelist, reply, accept,
// decline) and their options, run against the inbox's database.

#include <ostream>
#include <span>
#include <string>

namespace appgen::inbox {

// Runs one command; its output on `out`, mistakes and notes on `errors`. Exit code: 0
// done, 1 it could not be done (one sentence says why), 2 a mistake on the command line.
int RunInbox(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors,
             const std::string& version);

}  // namespace appgen::inbox
