#include "hosts/window/keys.h"

#include <array>
#include <optional>

#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

constexpr KeyPress Key(int scan, int character = 0) {
  return KeyPress{static_cast<std::uint8_t>(scan), static_cast<std::uint8_t>(character)};
}

constexpr KeyDown Pressed(KeyPress key, bool swallowsText = false) {
  return KeyDown{KeyDown::Action::Key, key, swallowsText};
}

constexpr KeyDown Action(KeyDown::Action action) {
  return KeyDown{action, {}, false};
}

// The editing keys of the grey block and what the keypad gives with Num Lock off:
// plain, and with Ctrl (a scan code of 0: the BIOS service has no code for it).
struct EditingKey {
  KeyPress plain;
  std::uint8_t ctrlScan;
};

std::optional<EditingKey> Editing(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8:
      return EditingKey{keys::kUp, 0};
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2:
      return EditingKey{keys::kDown, 0};
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
      return EditingKey{keys::kLeft, 0x73};
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
      return EditingKey{keys::kRight, 0x74};
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7:
      return EditingKey{keys::kHome, 0x77};
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1:
      return EditingKey{keys::kEnd, 0x75};
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9:
      return EditingKey{keys::kPgUp, 0x84};
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3:
      return EditingKey{keys::kPgDn, 0x76};
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0:
      return EditingKey{keys::kInsert, 0};
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD:
      return EditingKey{keys::kDelete, 0};
    default:
      return std::nullopt;
  }
}

// Keypad keys with Num Lock on: the keypad's own scan code with the character it types.
std::optional<KeyPress> KeypadCharacter(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_0:
      return Key(0x52, '0');
    case SDL_SCANCODE_KP_1:
      return Key(0x4F, '1');
    case SDL_SCANCODE_KP_2:
      return Key(0x50, '2');
    case SDL_SCANCODE_KP_3:
      return Key(0x51, '3');
    case SDL_SCANCODE_KP_4:
      return Key(0x4B, '4');
    case SDL_SCANCODE_KP_5:
      return Key(0x4C, '5');
    case SDL_SCANCODE_KP_6:
      return Key(0x4D, '6');
    case SDL_SCANCODE_KP_7:
      return Key(0x47, '7');
    case SDL_SCANCODE_KP_8:
      return Key(0x48, '8');
    case SDL_SCANCODE_KP_9:
      return Key(0x49, '9');
    case SDL_SCANCODE_KP_PERIOD:
      return Key(0x53, '.');
    default:
      return std::nullopt;
  }
}

// Keypad operators type their character whatever Num Lock says.
std::optional<KeyPress> KeypadOperator(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_DIVIDE:
      return Key(0x35, '/');
    case SDL_SCANCODE_KP_MULTIPLY:
      return Key(0x37, '*');
    case SDL_SCANCODE_KP_MINUS:
      return Key(0x4A, '-');
    case SDL_SCANCODE_KP_PLUS:
      return Key(0x4E, '+');
    default:
      return std::nullopt;
  }
}

bool IsKeypadDigitOrPeriod(SDL_Scancode scancode) {
  return KeypadCharacter(scancode).has_value();
}

// The US-layout character on a physical letter or digit key (SDL scan codes name
// positions), for Alt combinations, which give the key's scan code and no character.
std::optional<char> LetterOrDigitAt(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return static_cast<char>('a' + (scancode - SDL_SCANCODE_A));
  }
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return static_cast<char>('1' + (scancode - SDL_SCANCODE_1));
  }
  if (scancode == SDL_SCANCODE_0) return '0';
  return std::nullopt;
}

// Ctrl with a key that gives a control character other than a letter's.
std::optional<KeyPress> CtrlPunctuation(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LEFTBRACKET:
      return Key(0x1A, 0x1B);
    case SDL_SCANCODE_BACKSLASH:
      return Key(0x2B, 0x1C);
    case SDL_SCANCODE_RIGHTBRACKET:
      return Key(0x1B, 0x1D);
    case SDL_SCANCODE_6:
      return Key(0x07, 0x1E);
    case SDL_SCANCODE_MINUS:
      return Key(0x0C, 0x1F);
    case SDL_SCANCODE_2:
      return Key(0x03, 0x00);
    case SDL_SCANCODE_SPACE:
      return Key(0x39, ' ');
    default:
      return std::nullopt;
  }
}

// F1-F10 plain, with Shift, with Ctrl, with Alt.
KeyPress FunctionKeyWith(int n, bool shift, bool ctrl, bool alt) {
  if (alt) return Key(0x67 + n);
  if (ctrl) return Key(0x5D + n);
  if (shift) return Key(0x53 + n);
  return keys::FunctionKey(n);
}

}  // namespace

KeyDown TranslateKeyDown(const SDL_Keysym& keysym) {
  const SDL_Scancode scancode = keysym.scancode;
  const auto mod = static_cast<unsigned>(keysym.mod);
  const bool shift = mod & KMOD_SHIFT;
  const bool ctrl = mod & KMOD_CTRL;
  const bool anyAlt = mod & KMOD_ALT;
  // Only the left Alt is Alt: the right one is AltGr on most layouts, which types text.
  const bool alt = (mod & KMOD_LALT) && !ctrl;
  const bool numLock = mod & KMOD_NUM;

  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      if (anyAlt && !ctrl) return Action(KeyDown::Action::ToggleFullScreen);
      return Pressed(ctrl ? keys::kCtrlEnter : keys::kEnter);
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:  // Ctrl+Scroll Lock is Break on keyboards without Pause
      if (ctrl) return Action(KeyDown::Action::CtrlBreak);
      return {};
    case SDL_SCANCODE_ESCAPE:
      return Pressed(keys::kEsc);
    case SDL_SCANCODE_BACKSPACE:
      return Pressed(ctrl ? keys::kCtrlBackspace : keys::kBackspace);
    case SDL_SCANCODE_TAB:
      if (ctrl || anyAlt) return {};
      return Pressed(shift ? keys::kShiftTab : keys::kTab);
    case SDL_SCANCODE_INSERT:
      if (shift && !ctrl) return Action(KeyDown::Action::Paste);
      break;
    case SDL_SCANCODE_V:
      if (ctrl && !anyAlt) return Action(KeyDown::Action::Paste);
      break;
    default:
      break;
  }

  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return Pressed(FunctionKeyWith(scancode - SDL_SCANCODE_F1 + 1, shift, ctrl, alt));
  }

  // The keypad: Shift turns Num Lock around, as on a PC. Keypad 8 and 2 give the scan
  // codes of Up and Down either way.
  if (const auto op = KeypadOperator(scancode)) return Pressed(*op, true);
  if (IsKeypadDigitOrPeriod(scancode) && numLock != shift) {
    return Pressed(*KeypadCharacter(scancode), true);
  }
  if (scancode == SDL_SCANCODE_KP_5) return {};  // no key without Num Lock
  if (const auto editing = Editing(scancode)) {
    if (!ctrl) return Pressed(editing->plain);
    if (editing->ctrlScan == 0) return {};
    return Pressed(Key(editing->ctrlScan));
  }

  if (ctrl && !anyAlt) {
    // Ctrl+letter by the letter the layout puts on the key.
    const SDL_Keycode sym = keysym.sym;
    if (sym >= SDLK_a && sym <= SDLK_z) {
      if (const auto key = keys::CtrlLetter(static_cast<char>(sym))) return Pressed(*key);
    }
    if (const auto key = CtrlPunctuation(scancode)) return Pressed(*key);
    return {};
  }

  if (alt) {
    if (const auto c = LetterOrDigitAt(scancode)) {
      if (*c >= '0' && *c <= '9') {
        // Alt+1 ... Alt+9, Alt+0: scan codes 78h-81h.
        const int index = *c == '0' ? 9 : *c - '1';
        return Pressed(Key(0x78 + index), true);
      }
      return Pressed(Key(KeyForCharacter(static_cast<std::uint8_t>(*c)).scan), true);
    }
  }
  return {};
}

}  // namespace appgen
