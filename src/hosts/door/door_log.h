#pragma once
// The door's log: one line per session, for the sysop. Formatting is pure; appending
// is a single write() to a file opened for appending, so lines of several nodes sharing
// one log never mix.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace appgen {

// How a session ended.
enum class SessionEnd : std::uint8_t { Normal, HangUp, Time, Idle, Error };

struct SessionRecord {
  std::time_t start = 0;  // wall-clock time the session began
  int node = 0;
  std::string alias;
  int seconds = 0;  // how long it lasted
  SessionEnd end = SessionEnd::Normal;
  int code = 0;         // the exit code (shown for SessionEnd::Error)
  std::string saved;    // the application file saved, if any
  std::string netmail;  // what became of it as netmail, when it was to be sent
  std::string detail;   // what went wrong, for an error
};

// "2026-12-12 22:14:03 node 3 alias Munin 0:05:12 hang-up saved 555-0142.312\n"; the
// start in local time, text fields with control characters replaced.
std::string FormatLogLine(const SessionRecord& record);

// Appends `line` to the log at `path` (created if missing) in one write; false if it
// could not be written whole.
bool AppendLogLine(const std::filesystem::path& path, std::string_view line);

}  // namespace appgen
