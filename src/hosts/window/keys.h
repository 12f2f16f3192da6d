#pragma once
// The PC keyboard behind the window: SDL key events and typed text turned into the
// (scan code, character) pairs a US PC keyboard gives under int 16h AH=00h.

#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"
#include "pc/keyboard_layout.h"

namespace appgen {

struct KeyDown {
  enum class Action : std::uint8_t { None, Key, CtrlBreak, Paste, ToggleFullScreen };
  Action action = Action::None;
  KeyPress key;
  // The key also types a character that SDL reports as text right after it (a keypad
  // digit, Alt+letter); that text must not become a second key.
  bool swallowsText = false;
  bool operator==(const KeyDown&) const = default;
};

// What a key press means. Printable characters are not keys here: they arrive as text.
KeyDown TranslateKeyDown(const SDL_Keysym& keysym);

// Typed or pasted text is turned into key presses by KeysForText (pc/keyboard_layout.h).

}  // namespace appgen
