#pragma once
// Many door sessions at once, as a busy hub runs them: each caller on its own TCP
// connection over loopback, all nodes saving into one folder and one log. Callers fill
// out a whole application (half of all sessions with one BBS number), hang up in the
// middle of the form, or connect and never read. Every session is checked against its
// rule, and its peak memory and CPU time are taken from the kernel.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace appgen::testing {

enum class LoadCaller : std::uint8_t { Completes, HangsUpInForm, NeverReads };

struct LoadSessionFigures {
  int node = 0;
  LoadCaller caller = LoadCaller::Completes;
  int exitCode = -1;
  // How long after its rule was due the session ended (the hang-up, or the time left
  // running out, counted from the door's start); negative when early.
  std::chrono::milliseconds late{0};
  long peakKilobytes = 0;  // the process's peak resident memory
  std::chrono::milliseconds cpu{0};  // user and system time
  std::string savedAs;  // the file the log line names, for a caller who completes
};

struct LoadFigures {
  std::vector<LoadSessionFigures> sessions;
  std::chrono::milliseconds wall{0};  // the whole run, first start to last end
  std::vector<std::string> faults;    // what did not hold; empty when all did
};

struct LoadSettings {
  int sessions = 32;
  // The time left of a caller who never reads (DOOR.SYS counts it in seconds).
  int neverReadingSeconds = 20;
  std::filesystem::path program;  // the appgen binary
  std::filesystem::path folder;   // holds the data files; the doors run here
};

LoadFigures RunDoorLoad(const LoadSettings& settings);

// The figures as a table, one row a session, then the totals.
std::string LoadReport(const LoadFigures& figures);

}  // namespace appgen::testing
