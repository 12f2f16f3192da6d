#pragma once
// How the door speaks to a caller's terminal: code page 437 ANSI-BBS (or UTF-8 where the
// sysop says so), with SyncTERM's extras where the terminal has them.

#include "hosts/terminal/profile.h"

namespace appgen {

// `probeSize`: the door must ask the terminal its size (neither a pty nor telnet tells).
TerminalProfile DoorProfile(OutputEncoding encoding, bool probeSize);

}  // namespace appgen
