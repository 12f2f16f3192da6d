/*
 * Runs a program on a PC built over a terminal host. How it ended, whether normally, by
 * ProgramExit or by another exception, becomes a SessionResult, which ReportSessionEnd prints and
 * whose saved applications it hands on.
 */
#include "hosts/terminal/session.h"

#include <exception>
#include <iostream>

#include "hosts/terminal/terminal_host.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

SessionResult RunToEnd(const std::function<int()>& run) {
  SessionResult result;
  try {
    result.code = run();
  } catch (const ProgramExit& end) {
    result.code = end.code;
    result.message = end.message;
    result.unsavedLines = end.unsavedLines;
  } catch (const std::exception& error) {
    // Other exceptions become an internal error whose message carries the "appgen: " prefix.
    result.code = kInternalError;
    result.message = std::string("appgen: ") + error.what();
  }
  return result;
}

int ReportSessionEnd(const SessionResult& result, const ApplicationSink& saved) {
  // The report goes to the normal screen, after the program's screen has gone.
  if (!result.message.empty()) std::cerr << result.message << '\n';
  if (saved)
    for (const SavedApplication& application : result.saved) saved(application);
  return result.code;
}

SessionResult RunTerminalSession(TerminalPort& port, const TerminalProfile& profile,
                                 const Program& program, const SessionObserver& observer) {
  TerminalHost host(port, profile);
  Pc pc(host);
  // The observer gets the host and PC before the run and a nullptr pair after it, before both are
  // destroyed.
  if (observer) observer(&host, &pc);
  SessionResult result = RunToEnd([&] {
    host.Start();
    return program(pc);
  });
  // Runs whatever the outcome, since RunToEnd catches the exceptions.
  host.Finish();
  if (observer) observer(nullptr, nullptr);
  result.saved = host.SavedApplications();
  return result;
}

}  // namespace appgen
