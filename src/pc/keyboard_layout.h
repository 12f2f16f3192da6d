#pragma once
// A US-layout PC keyboard: what (scan code, character) pair each key gives under
// int 16h AH=00h, for typed characters and for keys named in scripts.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace appgen {

// The key that types this code page 437 character: its US-layout scan code, with
// Shift where the character needs it. Characters the layout has no key for (accented
// letters and the like, typed on a PC with Alt and the keypad) come with scan code 0.
KeyPress KeyForCharacter(std::uint8_t character);

// A key by name: Esc Enter Up Down Left Right Home End PgUp PgDn Ins Del Backspace Tab
// Shift+Tab Space F1-F10, keypad KP0-KP9 (Num Lock on), Ctrl+Enter, Ctrl+Backspace,
// Ctrl+A-Ctrl+Z, a single letter, digit or punctuation character. Ctrl+Break is not a
// key press (it raises the break flag); ask IsCtrlBreakName.
std::optional<KeyPress> KeyByName(std::string_view name);
bool IsCtrlBreakName(std::string_view name);

// Typed or pasted text (UTF-8) as key presses: each character that code page 437 has,
// with its US-layout scan code; line ends (CR, LF, CR LF) become Enter and tabs Tab;
// other control characters and characters without a code are left out.
std::vector<KeyPress> KeysForText(std::string_view utf8);

// Keys the front-ends need by meaning.
namespace keys {
inline constexpr KeyPress kEsc{0x01, 0x1B};
inline constexpr KeyPress kEnter{0x1C, 0x0D};
inline constexpr KeyPress kCtrlEnter{0x1C, 0x0A};
inline constexpr KeyPress kBackspace{0x0E, 0x08};
inline constexpr KeyPress kCtrlBackspace{0x0E, 0x7F};
inline constexpr KeyPress kTab{0x0F, 0x09};
inline constexpr KeyPress kShiftTab{0x0F, 0x00};
inline constexpr KeyPress kUp{0x48, 0x00};
inline constexpr KeyPress kDown{0x50, 0x00};
inline constexpr KeyPress kLeft{0x4B, 0x00};
inline constexpr KeyPress kRight{0x4D, 0x00};
inline constexpr KeyPress kHome{0x47, 0x00};
inline constexpr KeyPress kEnd{0x4F, 0x00};
inline constexpr KeyPress kPgUp{0x49, 0x00};
inline constexpr KeyPress kPgDn{0x51, 0x00};
inline constexpr KeyPress kInsert{0x52, 0x00};
inline constexpr KeyPress kDelete{0x53, 0x00};
// F1-F10: scan codes 3Bh-44h, character 0.
constexpr KeyPress FunctionKey(int n) { return KeyPress{static_cast<std::uint8_t>(0x3A + n), 0}; }
// Ctrl+letter: the control character under the letter's scan code.
std::optional<KeyPress> CtrlLetter(char letter);
}  // namespace keys

}  // namespace appgen
