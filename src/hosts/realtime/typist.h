#pragma once
// Keys from a person on their way into the BIOS buffer: a typed key goes straight in,
// dropped when the buffer is full as on a PC; pasted text waits for room, a key at a time,
// and keys typed meanwhile go after it.

#include <deque>
#include <vector>

#include "pc/keyboard.h"

namespace appgen {

class Typist {
 public:
  void Type(Keyboard& keyboard, KeyPress key);
  void Paste(Keyboard& keyboard, const std::vector<KeyPress>& keys);
  // Moves waiting keys into the buffer as it has room; true when any went in.
  bool Feed(Keyboard& keyboard);

 private:
  std::deque<KeyPress> waiting_;  // pasted (and then typed) keys
};

}  // namespace appgen
