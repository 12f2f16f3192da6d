#pragma once
// The MSGID's number: unique for this system across processes, runs and users. A small
// state file beside the mail it numbers (in the netmail folder or the outbound, whoever
// runs the program) holds the last number given out; a process takes the next one under
// an exclusive lock on that file, never below the current time in seconds, so that a lost
// state file still does not give out the numbers of earlier runs.

#include <cstdint>
#include <filesystem>

namespace appgen {

// The state file's name in the folder the mail goes to.
inline constexpr const char* kSerialFileName = ".appgen-msgid";

// The next number from `stateFile`. Throws NetmailError when the file cannot be used.
std::uint32_t NextMessageSerial(const std::filesystem::path& stateFile);

}  // namespace appgen
