#pragma once
// A front-end for unit tests: hands the program queued keys one at a time, each when
// the program finds the keyboard empty; with none left it ends the run.

#include <deque>
#include <string_view>

#include "pc/host.h"
#include "pc/keyboard.h"

namespace appgen::testing {

// Thrown when the program waits for a key and the queue is empty.
struct OutOfKeys {};

class KeyQueueHost final : public Host {
 public:
  void Queue(KeyPress key) { keys_.push_back(key); }
  void QueueText(std::string_view text);
  std::size_t Pending() const { return keys_.size(); }
  int syncCalls = 0;

  void Sync(Pc&) override { ++syncCalls; }
  void KeyboardEmpty(Pc& pc, bool blocking) override;

 private:
  std::deque<KeyPress> keys_;
};

}  // namespace appgen::testing
