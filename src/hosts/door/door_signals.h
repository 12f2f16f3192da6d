#pragma once
// The signals that end a door (SIGHUP from a BBS whose caller hung up, SIGTERM, SIGINT,
// SIGQUIT), caught for the door's whole run: outside the session, whose terminal takes
// them over while it runs, such a signal is noted rather than ending the process, so that
// whatever the door is doing (sending the netmail, waiting for a node's busy lock) stops
// and the session's log line is still written.

#include <array>
#include <csignal>
#include <string>

namespace appgen {

class DoorSignals {
 public:
  DoorSignals();
  ~DoorSignals();
  DoorSignals(const DoorSignals&) = delete;
  DoorSignals& operator=(const DoorSignals&) = delete;

  // The first of these signals caught since the start, 0 for none.
  int Caught() const;

 private:
  static constexpr std::array<int, 4> kSignals = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
  std::array<struct sigaction, kSignals.size()> saved_{};
};

// "SIGTERM", "SIGRTMIN+3": a signal's name for a log line.
std::string SignalName(int signal);

}  // namespace appgen
