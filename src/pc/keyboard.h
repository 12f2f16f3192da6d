#pragma once
// The BIOS keyboard buffer: (scan code, character) pairs as int 16h returns them.

#include <cstdint>
#include <deque>
#include <optional>

namespace appgen {

struct KeyPress {
  std::uint8_t scan = 0;       // AH of int 16h AH=00h
  std::uint8_t character = 0;  // AL
  std::uint16_t Word() const { return static_cast<std::uint16_t>(scan << 8 | character); }
  bool operator==(const KeyPress&) const = default;
};

class Keyboard {
 public:
  // The BIOS buffer holds 15 keys; a key pressed when it is full is dropped.
  static constexpr std::size_t kCapacity = 15;

  // Returns false (and drops the key) when the buffer is full.
  bool Press(KeyPress key);
  bool HasRoom() const { return keys_.size() < kCapacity; }
  bool Empty() const { return keys_.empty(); }
  std::size_t Count() const { return keys_.size(); }
  std::optional<KeyPress> Peek() const;
  std::optional<KeyPress> Take();
  void Clear() { keys_.clear(); }

  // Ctrl+Break: the BIOS puts a 0000h key into the buffer and the break flag is raised
  // for whoever checks it (the console).
  void PressCtrlBreak();
  bool BreakPending() const { return break_; }
  void ClearBreak() { break_ = false; }

 private:
  std::deque<KeyPress> keys_;
  bool break_ = false;
};

}  // namespace appgen
