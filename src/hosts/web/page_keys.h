#pragma once
// The PC keyboard behind the page: a key event of the browser (its `code`, the physical
// key, and its `key`, what it types) turned into the (scan code, character) pairs a US PC
// keyboard gives under int 16h AH=00h, as the window does with SDL's events.

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace appgen {

struct PageModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool numLock = false;
};

struct PageKeyDown {
  enum class Action : std::uint8_t { None, Keys, CtrlBreak, Paste };
  Action action = Action::None;
  std::vector<KeyPress> keys;  // a key, or the keys of a typed character
};

// What a key press on the page means. A printable `key` without Ctrl or Alt is typed
// text; Ctrl+V and Shift+Insert paste (the page's paste event brings the text).
PageKeyDown TranslatePageKey(std::string_view code, std::string_view key, PageModifiers modifiers);

// Pasted text goes in as KeysForText (pc/keyboard_layout.h) gives it, as in the window.

}  // namespace appgen
