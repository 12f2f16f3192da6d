/*
 * Runs a program in plain mode. RunPlainSession wraps the port in a PlainHost, drives the emulated
 * Pc until the program ends, and adds the applications the host saw saved to the result.
 * RunPlainInTerminal first takes the input encoding, echo and escape delay from the detected
 * terminal profile. It then opens standard input and output as a port, and restores and releases
 * that port before the session's end is reported.
 */
#include "hosts/plain/plain.h"

#include <unistd.h>

#include <iostream>
#include <optional>

#include "hosts/terminal/profile.h"
#include "hosts/terminal/tty_port.h"
#include "pc/pc.h"

namespace appgen {

namespace {

// Returned when standard input and output cannot be opened as a port.
constexpr int kUsageError = 2;

}  // namespace

SessionResult RunPlainSession(TerminalPort& port, const PlainSettings& settings,
                              const Program& program) {
  PlainHost host(port, settings);
  Pc pc(host);
  SessionResult result = RunToEnd([&] { return program(pc); });
  result.saved = host.SavedApplications();
  return result;
}

int RunPlainInTerminal(const Options& options, const Program& program,
                       const ApplicationSink& saved) {
  const TerminalProfile profile = DetectProfile(ProcessEnvironment, options.cp437Output);
  PlainSettings settings;
  settings.input =
      profile.encoding == OutputEncoding::Cp437 ? InputEncoding::Cp437 : InputEncoding::Utf8;
  settings.echo = profile.encoding;
  settings.escapeDelay = profile.escapeDelay;
  // Input that is no terminal, such as a pipe, is never seen as it is typed, so each line is
  // echoed after the question it answers.
  settings.echoAsTaken = isatty(STDIN_FILENO) == 0;
  std::optional<TtyPort> port;
  try {
    // Pipes as well as a terminal: a line of text is all it takes.
    port.emplace(STDIN_FILENO, STDOUT_FILENO, false);
  } catch (const std::runtime_error& error) {
    std::cerr << "appgen: " << error.what() << "\n";
    return kUsageError;
  }
  const SessionResult result = RunPlainSession(*port, settings, program);
  // The port is restored and destroyed before ReportSessionEnd writes anything, so the end is
  // reported on a terminal back in its own state.
  port->Restore();
  port.reset();
  return ReportSessionEnd(result, saved);
}

}  // namespace appgen
