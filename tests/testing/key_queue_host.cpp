/*
 * Each keyboard-empty callback presses the oldest queued key; QueueText queues one key per byte of
 * text.
 */
#include "testing/key_queue_host.h"

#include "pc/keyboard_layout.h"
#include "pc/pc.h"

namespace appgen::testing {

void KeyQueueHost::QueueText(std::string_view text) {
  for (char c : text) Queue(KeyForCharacter(static_cast<std::uint8_t>(c)));
}

void KeyQueueHost::KeyboardEmpty(Pc& pc, bool blocking) {
  if (keys_.empty()) {
    // A blocking wait on an empty queue cannot be met, so the run ends.
    if (blocking) throw OutOfKeys{};
    return;
  }
  pc.keyboard.Press(keys_.front());
  keys_.pop_front();
}

}  // namespace appgen::testing
