#include "hosts/web/page_keys.h"

#include <array>
#include <optional>

#include "pc/cp437.h"
#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

constexpr KeyPress Key(int scan, int character = 0) {
  return KeyPress{static_cast<std::uint8_t>(scan), static_cast<std::uint8_t>(character)};
}

// The editing keys of the grey block, and the keypad's with Num Lock off: plain, and the
// scan code with Ctrl (0: the BIOS service has none).
struct EditingKey {
  std::string_view code;
  std::string_view keypadCode;
  KeyPress plain;
  std::uint8_t ctrlScan;
};
constexpr std::array kEditingKeys{
    EditingKey{"ArrowUp", "Numpad8", keys::kUp, 0},
    EditingKey{"ArrowDown", "Numpad2", keys::kDown, 0},
    EditingKey{"ArrowLeft", "Numpad4", keys::kLeft, 0x73},
    EditingKey{"ArrowRight", "Numpad6", keys::kRight, 0x74},
    EditingKey{"Home", "Numpad7", keys::kHome, 0x77},
    EditingKey{"End", "Numpad1", keys::kEnd, 0x75},
    EditingKey{"PageUp", "Numpad9", keys::kPgUp, 0x84},
    EditingKey{"PageDown", "Numpad3", keys::kPgDn, 0x76},
    EditingKey{"Insert", "Numpad0", keys::kInsert, 0},
    EditingKey{"Delete", "NumpadDecimal", keys::kDelete, 0},
};

// Keypad keys that type a character: the keypad's own scan code with it.
struct KeypadKey {
  std::string_view code;
  KeyPress key;
};
constexpr std::array kKeypadCharacters{
    KeypadKey{"Numpad0", Key(0x52, '0')}, KeypadKey{"Numpad1", Key(0x4F, '1')},
    KeypadKey{"Numpad2", Key(0x50, '2')}, KeypadKey{"Numpad3", Key(0x51, '3')},
    KeypadKey{"Numpad4", Key(0x4B, '4')}, KeypadKey{"Numpad5", Key(0x4C, '5')},
    KeypadKey{"Numpad6", Key(0x4D, '6')}, KeypadKey{"Numpad7", Key(0x47, '7')},
    KeypadKey{"Numpad8", Key(0x48, '8')}, KeypadKey{"Numpad9", Key(0x49, '9')},
    KeypadKey{"NumpadDecimal", Key(0x53, '.')},
};
// Keypad operators type their character whatever Num Lock says.
constexpr std::array kKeypadOperators{
    KeypadKey{"NumpadDivide", Key(0x35, '/')}, KeypadKey{"NumpadMultiply", Key(0x37, '*')},
    KeypadKey{"NumpadSubtract", Key(0x4A, '-')}, KeypadKey{"NumpadAdd", Key(0x4E, '+')},
};
// Ctrl with a key that gives a control character other than a letter's.
constexpr std::array kCtrlPunctuation{
    KeypadKey{"BracketLeft", Key(0x1A, 0x1B)}, KeypadKey{"Backslash", Key(0x2B, 0x1C)},
    KeypadKey{"BracketRight", Key(0x1B, 0x1D)}, KeypadKey{"Digit6", Key(0x07, 0x1E)},
    KeypadKey{"Minus", Key(0x0C, 0x1F)}, KeypadKey{"Digit2", Key(0x03, 0x00)},
    KeypadKey{"Space", Key(0x39, ' ')},
};

template <typename Table>
auto Find(const Table& table, std::string_view code) -> std::optional<typename Table::value_type> {
  for (const auto& entry : table) {
    if (entry.code == code) return entry;
  }
  return std::nullopt;
}

PageKeyDown Pressed(KeyPress key) {
  return PageKeyDown{PageKeyDown::Action::Keys, {key}};
}

PageKeyDown Act(PageKeyDown::Action action) {
  return PageKeyDown{action, {}};
}

// F1-F10 plain, with Shift, with Ctrl, with Alt.
KeyPress FunctionKeyWith(int n, PageModifiers m) {
  if (m.alt) return Key(0x67 + n);
  if (m.ctrl) return Key(0x5D + n);
  if (m.shift) return Key(0x53 + n);
  return keys::FunctionKey(n);
}

// The US-layout letter or digit on a physical key ("KeyA", "Digit1").
std::optional<char> LetterOrDigitAt(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
  return std::nullopt;
}

// Whether `key` is one character (a printable key's `key`), not a key's name.
bool IsOneCharacter(std::string_view key) {
  std::size_t pos = 0;
  if (key.empty()) return false;
  NextUtf8(key, pos);
  return pos == key.size();
}

}  // namespace

PageKeyDown TranslatePageKey(std::string_view code, std::string_view key, PageModifiers m) {
  if (code == "Enter" || code == "NumpadEnter") {
    // Alt+Enter is full screen, which the page's glue does itself, as the window does.
    if (m.alt && !m.ctrl) return {};
    return Pressed(m.ctrl ? keys::kCtrlEnter : keys::kEnter);
  }
  if (code == "Pause" || code == "ScrollLock" || code == "Cancel") {
    // Ctrl+Scroll Lock is Break on keyboards without Pause (browsers call it Cancel).
    return m.ctrl || code == "Cancel" ? Act(PageKeyDown::Action::CtrlBreak) : PageKeyDown{};
  }
  if (code == "Escape") return Pressed(keys::kEsc);
  if (code == "Backspace") return Pressed(m.ctrl ? keys::kCtrlBackspace : keys::kBackspace);
  if ((code == "Insert" && m.shift && !m.ctrl) || (code == "KeyV" && m.ctrl && !m.alt)) {
    return Act(PageKeyDown::Action::Paste);
  }
  if (code.size() >= 2 && code[0] == 'F' && code.find_first_not_of("0123456789", 1) == std::string_view::npos) {
    const int n = std::stoi(std::string(code.substr(1)));
    if (n >= 1 && n <= 10) return Pressed(FunctionKeyWith(n, m));
    return {};
  }

  // The keypad: Shift turns Num Lock around, as on a PC.
  if (const auto op = Find(kKeypadOperators, code)) return Pressed(op->key);
  if (const auto digit = Find(kKeypadCharacters, code); digit && m.numLock != m.shift) {
    return Pressed(digit->key);
  }
  if (code == "Numpad5") return {};  // no key without Num Lock
  for (const EditingKey& editing : kEditingKeys) {
    if (editing.code != code && editing.keypadCode != code) continue;
    if (!m.ctrl) return Pressed(editing.plain);
    if (editing.ctrlScan == 0) return {};
    return Pressed(Key(editing.ctrlScan));
  }

  if (m.ctrl && !m.alt) {
    // Ctrl+letter by the letter the layout puts on the key.
    if (key.size() == 1) {
      const char c = static_cast<char>(key[0] >= 'A' && key[0] <= 'Z' ? key[0] - 'A' + 'a' : key[0]);
      if (c >= 'a' && c <= 'z') {
        if (const auto letter = keys::CtrlLetter(c)) return Pressed(*letter);
      }
    }
    if (const auto punctuation = Find(kCtrlPunctuation, code)) return Pressed(punctuation->key);
    return {};
  }
  if (m.alt && !m.ctrl) {
    if (const auto c = LetterOrDigitAt(code)) {
      if (*c >= '0' && *c <= '9') {
        // Alt+1 ... Alt+9, Alt+0: scan codes 78h-81h.
        const int index = *c == '0' ? 9 : *c - '1';
        return Pressed(Key(0x78 + index));
      }
      return Pressed(Key(KeyForCharacter(static_cast<std::uint8_t>(*c)).scan));
    }
    return {};
  }
  // A printable key types its character (AltGr, reported as Ctrl+Alt, types too).
  if (IsOneCharacter(key)) {
    std::vector<KeyPress> typed = KeysForText(key);
    if (typed.empty()) return {};
    return PageKeyDown{PageKeyDown::Action::Keys, std::move(typed)};
  }
  return {};
}

}  // namespace appgen
