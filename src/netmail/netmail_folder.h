#pragma once
// A tosser's netmail folder of stored messages: N.msg, N a decimal number.

#include <filesystem>
#include <string_view>

namespace appgen {

// The highest N of the N.msg files in `folder` (either case counts as taken), 0 for none;
// N must have a number after it, so 4294967295.msg counts for none.
unsigned HighestMessageNumber(const std::filesystem::path& folder);

// Writes `bytes` as the next free N.msg in `folder` and returns N. The message is first
// written whole under a hidden name, then linked to its number, which fails rather
// than replace a file, so a tosser never sees half a message and no message is ever
// overwritten, however many processes write at once; a file system without links gets
// the number created with O_EXCL and then written. Number 1 is never taken: tossers
// keep their high-water mark in 1.msg. Throws NetmailError, leaving nothing behind.
unsigned WriteNetmailMessage(const std::filesystem::path& folder, std::string_view bytes);

}  // namespace appgen
