#pragma once
// Reading a whole small file that comes from outside (settings, a nodelist, a reply's
// text): only a regular file is read, the open never waits (a FIFO or a device in the
// file's place would hold the program), and a file larger than its limit is refused by
// its size before a byte of it is read.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace appgen {

// Why a file could not be read, naming it: "PATH: not a regular file".
class BoundedReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the regular file at `path`, at most `most` of them; nothing when there is
// no such file. Throws BoundedReadError for anything else that keeps it from being read.
std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t most);

// "64 KB", "64 MiB": a limit as the messages say it.
std::string SizeText(std::size_t bytes);

}  // namespace appgen
