#include "hosts/plain/plain.h"

#include <unistd.h>

#include <iostream>
#include <optional>

#include "hosts/terminal/profile.h"
#include "hosts/terminal/tty_port.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

namespace {

constexpr int kUsageError = 2;
constexpr int kInternalError = 70;

}  // namespace

int RunPlainSession(TerminalPort& port, const PlainSettings& settings, std::string& message) {
  PlainHost host(port, settings);
  Pc pc(host);
  try {
    return RunAppgen(pc);
  } catch (const ProgramExit& end) {
    message = end.message;
    return end.code;
  } catch (const std::exception& error) {
    message = std::string("appgen: ") + error.what();
    return kInternalError;
  }
}

int RunPlainInTerminal(const Options& options) {
  const TerminalProfile profile = DetectProfile(ProcessEnvironment, options.cp437Output);
  PlainSettings settings;
  settings.input = profile.encoding == OutputEncoding::Cp437 ? InputEncoding::Cp437 : InputEncoding::Utf8;
  settings.echo = profile.encoding;
  settings.escapeDelay = profile.escapeDelay;
  settings.echoAsTaken = isatty(STDIN_FILENO) == 0;
  std::optional<TtyPort> port;
  try {
    // Pipes as well as a terminal: a line of text is all it takes.
    port.emplace(STDIN_FILENO, STDOUT_FILENO, false);
  } catch (const std::runtime_error& error) {
    std::cerr << "appgen: " << error.what() << "\n";
    return kUsageError;
  }
  std::string message;
  const int code = RunPlainSession(*port, settings, message);
  port->Restore();
  port.reset();
  if (!message.empty()) std::cerr << message << '\n';
  return code;
}

}  // namespace appgen
