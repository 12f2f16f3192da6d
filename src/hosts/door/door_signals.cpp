/*
 * Installs one handler for the door's ending signals that notes only the first signal's number in
 * a shared flag, which Caught reads; the destructor puts the earlier handlers back. SignalName
 * turns a number into a log word.
 */
#include "hosts/door/door_signals.h"

#include <cstring>

namespace appgen {

namespace {

volatile std::sig_atomic_t gCaught = 0;

extern "C" void OnDoorSignal(int signal) {
  // Later signals leave the first in place, so the log names what began the end.
  if (gCaught == 0) gCaught = signal;
}

}  // namespace

DoorSignals::DoorSignals() {
  gCaught = 0;
  struct sigaction action {};
  action.sa_handler = OnDoorSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, an interrupted read or write resumes rather than failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &saved_[i]);
}

DoorSignals::~DoorSignals() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
}

int DoorSignals::Caught() const { return gCaught; }

std::string SignalName(int signal) {
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
    return signal == SIGRTMIN ? "SIGRTMIN" : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  }
  const char* name = sigabbrev_np(signal);
  return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

}  // namespace appgen
