#pragma once
// The MSGID's number: unique for this system across processes and runs. A small state
// file holds the last number given out; a process takes the next one under an exclusive
// lock on that file, never below the current time in seconds, so that a lost state file
// still does not give out the numbers of earlier runs.

#include <cstdint>
#include <filesystem>

namespace appgen {

// $XDG_STATE_HOME/appgen/msgid, else ~/.local/state/appgen/msgid; empty when neither
// can be named.
std::filesystem::path DefaultSerialFile();

// The next number from `stateFile` (its folder made when missing). Throws NetmailError
// when the file cannot be used.
std::uint32_t NextMessageSerial(const std::filesystem::path& stateFile);

}  // namespace appgen
