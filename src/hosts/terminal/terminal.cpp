#include "hosts/terminal/terminal.h"

#include <unistd.h>

#include <iostream>
#include <optional>

#include "hosts/terminal/profile.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/terminal/tty_port.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

namespace {

constexpr int kUsageError = 2;
constexpr int kInternalError = 70;

}  // namespace

int RunInTerminal(const Options& options) {
  const TerminalProfile profile = DetectProfile(ProcessEnvironment, options.cp437Output);
  if (ProcessEnvironment("TERM").value_or("") == "dumb") {
    std::cerr << "appgen: a dumb terminal (TERM=dumb) cannot show the program; use --script FILE\n";
    return kUsageError;
  }
  std::optional<TtyPort> port;
  try {
    port.emplace(STDIN_FILENO, STDOUT_FILENO);
  } catch (const std::runtime_error& error) {
    std::cerr << "appgen: " << error.what() << "\n";
    return kUsageError;
  }

  int code = 0;
  std::string message;
  {
    TerminalHost host(*port, profile);
    Pc pc(host);
    try {
      host.Start();
      code = RunAppgen(pc);
    } catch (const ProgramExit& end) {
      code = end.code;
      message = end.message;
    } catch (const std::exception& error) {
      code = kInternalError;
      message = std::string("appgen: ") + error.what();
    }
    host.Finish();
  }
  port->Restore();
  port.reset();
  // The report goes to the normal screen, after the program's screen has gone.
  if (!message.empty()) std::cerr << message << '\n';
  return code;
}

}  // namespace appgen
