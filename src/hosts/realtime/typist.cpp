/*
 * Pasted keys queue in waiting_, and Feed presses them while the buffer HasRoom.
 */
#include "hosts/realtime/typist.h"

namespace appgen {

void Typist::Type(Keyboard& keyboard, KeyPress key) {
  // Typed keys go straight in only when nothing waits, which keeps them behind any paste.
  if (waiting_.empty()) {
    keyboard.Press(key);
  } else {
    waiting_.push_back(key);
  }
}

void Typist::Paste(Keyboard& keyboard, const std::vector<KeyPress>& keys) {
  waiting_.insert(waiting_.end(), keys.begin(), keys.end());
  Feed(keyboard);
}

bool Typist::Feed(Keyboard& keyboard) {
  bool fed = false;
  while (!waiting_.empty() && keyboard.HasRoom()) {
    keyboard.Press(waiting_.front());
    waiting_.pop_front();
    fed = true;
  }
  return fed;
}

}  // namespace appgen
