/*
 * A bounded key queue: Press appends, Peek and Take read the front.
 */
#include "pc/keyboard.h"

namespace appgen {

bool Keyboard::Press(KeyPress key) {
  if (!HasRoom()) return false;
  keys_.push_back(key);
  return true;
}

std::optional<KeyPress> Keyboard::Peek() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front();
}

std::optional<KeyPress> Keyboard::Take() {
  if (keys_.empty()) return std::nullopt;
  KeyPress key = keys_.front();
  keys_.pop_front();
  return key;
}

void Keyboard::PressCtrlBreak() {
  break_ = true;
  // When the buffer is full, Press drops the 0000h key but the break flag still rises.
  Press(KeyPress{0, 0});
}

}  // namespace appgen
