#pragma once
// The door's log: one line per session, for the sysop. Formatting is pure; appending
// is a single write() to a file opened for appending, so lines of several nodes sharing
// one log never mix.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
  // The lines of an application that could not be saved (UTF-8, its separators left
  // out), kept in the log line; or where they were kept when the log could not take them.
  std::vector<std::string> unsaved;
  std::string unsavedKeptIn;
};

// "2026-12-12 22:14:03 node 3 alias Munin 0:05:12 hang-up saved 555-0142.312\n"; the
// start in local time, text fields with control characters replaced. An application
// that could not be saved follows as ` unsaved "Handle:  Munin" "Name:  ..." ...`, or
// ` unsaved, kept in PLACE`.
std::string FormatLogLine(const SessionRecord& record);

// The log is a regular file, created if missing. Its open never waits (a FIFO or a
// device in its place would hold the door), and a symbolic link in its place is
// followed only when `followLink` (the sysop named it with --log).
// What is wrong with the log at `path`, opening it as AppendLogLine does (and creating
// it); "" when it can be written.
std::string LogProblem(const std::filesystem::path& path, bool followLink);

// Appends `line` to the log at `path` in one write; false if it could not be written
// whole.
bool AppendLogLine(const std::filesystem::path& path, std::string_view line, bool followLink = false);

// Where the lines of an application that could not be saved may go when the log does
// not take them, in this order: standard error (where it keeps text and is not the
// caller's: -1 otherwise), a new file beside the log, a new file in the home folder.
struct UnsavedPlaces {
  std::filesystem::path logFile;
  int errors = -1;
  std::filesystem::path home;  // empty: none
  bool followLogLink = false;
};

// Appends the session's line to the log. When the log does not take it and the
// application could not be saved (`unsavedLines`, code page 437), the lines are kept at
// the first place that takes them whole, and a shorter line saying where (or "nowhere")
// goes to the log, else to standard error. Returns that place; "" when nothing was
// unsaved or the log took the lines.
std::string LogSession(SessionRecord& record, const std::vector<std::string>& unsavedLines,
                       const UnsavedPlaces& places);

}  // namespace appgen
