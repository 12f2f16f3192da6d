#include "hosts/terminal/session.h"

#include <exception>

#include "hosts/terminal/terminal_host.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

SessionResult RunTerminalSession(TerminalPort& port, const TerminalProfile& profile,
                                 const Program& program, const SessionObserver& observer) {
  SessionResult result;
  TerminalHost host(port, profile);
  Pc pc(host);
  if (observer) observer(&host, &pc);
  try {
    host.Start();
    result.code = program(pc);
  } catch (const ProgramExit& end) {
    result.code = end.code;
    result.message = end.message;
  } catch (const std::exception& error) {
    result.code = kInternalError;
    result.message = std::string("appgen: ") + error.what();
  }
  host.Finish();
  if (observer) observer(nullptr, nullptr);
  result.saved = host.SavedApplications();
  return result;
}

}  // namespace appgen
