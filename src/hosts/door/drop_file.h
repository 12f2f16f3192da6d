#pragma once
// The drop files a BBS writes for a door: who the caller is, how to reach them, how
// long they may stay. Parsing is pure (text in, record out); reading adds the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace appgen {

enum class DropFormat : std::uint8_t { Door32Sys, DoorSys, DorInfo };

// How the door talks to the caller.
enum class DoorChannel : std::uint8_t { Stdio, Socket };

struct DropFile {
  DropFormat format = DropFormat::Door32Sys;
  DoorChannel channel = DoorChannel::Stdio;
  int socket = -1;  // the inherited socket's descriptor, for DoorChannel::Socket
  std::string alias;
  std::string realName;
  int node = 0;
  int secondsLeft = 0;
  bool plainAscii = false;  // the caller's terminal takes no ANSI
  int rows = 0;             // the caller's screen rows, 0 when the file does not say
  int bitsPerSecond = 0;    // the caller's link as the BBS gives it, 0 when it does not
};

// A drop file that cannot be used; what() is one sentence for the caller and the log.
class DropFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format a drop file's name says, in any letter case: DOOR32.SYS, DOOR.SYS,
// DORINFOn.DEF.
std::optional<DropFormat> DropFormatOf(std::string_view fileName);

// Parses a drop file's text (lines end in CR LF or LF). `fileName` names it in messages
// and gives DORINFOn.DEF its node. Throws DropFileError.
DropFile ParseDropFile(DropFormat format, std::string_view text, std::string_view fileName);

// Reads and parses the drop file at `path`. Throws DropFileError.
DropFile ReadDropFile(const std::filesystem::path& path);

}  // namespace appgen
