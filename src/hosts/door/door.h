#pragma once
// The door front-end: the program for one caller of a BBS, on the channel the drop file
// names, with a door's rules (time left, idle, hang-up) and a log line per session.

#include <optional>
#include <string>

#include "hosts/options.h"
#include "netmail/delivery.h"
#include "pc/host.h"

namespace appgen {

// Runs `program` as a door; returns its exit code. Writes nothing to standard error.
// With `netmail`, each application the caller saved is sent on after the session, from
// the hub with the caller named, and the log line says what became of it. Where the
// netmail options were given but cannot work (`netmailProblem`, one sentence), the caller
// is told that the application will be saved but not sent, and the log line says why;
// or, with --refuse-without-netmail, told so and the door ends before the session.
int RunAsDoor(const Options& options, const Program& program,
              const std::optional<NetmailPlan>& netmail = std::nullopt,
              const std::string& netmailProblem = {});

}  // namespace appgen
