/*
 * Runs the program on standard input and output: the terminal's profile is detected, a tty port
 * opened over both descriptors, the session run, the port restored and closed, then the end
 * reported.
 */
#include "hosts/terminal/terminal.h"

#include <unistd.h>

#include <iostream>
#include <optional>

#include "hosts/terminal/profile.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/tty_port.h"

namespace appgen {

namespace {

constexpr int kUsageError = 2;

}  // namespace

int RunInTerminal(const Options& options, const Program& program, const ApplicationSink& saved) {
  const TerminalProfile profile = DetectProfile(ProcessEnvironment, options.cp437Output);
  std::optional<TtyPort> port;
  try {
    port.emplace(STDIN_FILENO, STDOUT_FILENO);
  } catch (const std::runtime_error& error) {
    // A port that cannot be opened ends with the usage code before the program runs.
    std::cerr << "appgen: " << error.what() << "\n";
    return kUsageError;
  }

  const SessionResult result = RunTerminalSession(*port, profile, program);
  // Restored and closed before ReportSessionEnd writes to standard error, so the report lands on a
  // terminal back in its own modes.
  port->Restore();
  port.reset();
  return ReportSessionEnd(result, saved);
}

}  // namespace appgen
