#pragma once
// One run of the program on a terminal: the host over the port, the PC, the program,
// and the terminal given back whichever way the program ended. The terminal front-end,
// the door, their tests and the benchmarks all run a session this way.

#include <functional>
#include <string>
#include <vector>

#include "hosts/terminal/profile.h"
#include "hosts/terminal/terminal_port.h"
#include "pc/host.h"

namespace appgen {

class Pc;
class TerminalHost;

// Exit code of a failure of the front-end itself (sysexits' EX_SOFTWARE).
inline constexpr int kInternalError = 70;

struct SessionResult {
  int code = 0;
  // What the program's end has to say once the screen is gone (a run-time error's report
  // and the lines of an application it kept from being saved); empty when nothing.
  std::string message;
  std::vector<SavedApplication> saved;  // each application the form saved, in order
  // The lines (code page 437) of an application the program could not save.
  std::vector<std::string> unsavedLines;
};

// Told of the host and the PC before the host takes the terminal, and with nulls when the
// run is over and the terminal given back, while the host still stands (its figures can
// be read then). Tests and benchmarks look inside a run this way.
using SessionObserver = std::function<void(TerminalHost* host, Pc* pc)>;

// Runs one session's program (`run` starts the host and runs the program) and turns however
// it ended into a result: the exit code, what its end had to say, the lines of an
// application it kept from being saved. Every kind of session ends through here.
SessionResult RunToEnd(const std::function<int()>& run);

// Once a session on standard input and output has given the terminal back: the end's
// report on standard error, each application saved handed to `saved`; returns the code.
int ReportSessionEnd(const SessionResult& result, const ApplicationSink& saved);

// Runs `program` on the terminal behind `port`; the terminal is given back before this
// returns. The port itself (a tty's modes) is the caller's to restore.
SessionResult RunTerminalSession(TerminalPort& port, const TerminalProfile& profile,
                                 const Program& program, const SessionObserver& observer = {});

}  // namespace appgen
