/*
 * Turns characters, key names and text into BIOS key presses for the keyboard buffer.
 * KeyForCharacter pairs a printable ASCII byte with its US-layout scan code. KeyByName tries, in
 * order, the fixed name table, keypad digits, function keys, Ctrl letters and single characters.
 * KeysForText decodes UTF-8, turns line ends and tab into keys and sends other characters through
 * code page 437.
 */
#include "pc/keyboard_layout.h"

#include <array>
#include <cctype>
#include <string>

#include "pc/cp437.h"

namespace appgen {

namespace {

// US layout: scan code of the key that types each printable ASCII character 20h-7Eh,
// unshifted or shifted.
constexpr std::array<std::uint8_t, 95> kAsciiScanCodes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  // space ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0-7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A-G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P-W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a-g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p-w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

struct NamedKey {
  std::string_view name;
  KeyPress key;
};

// Tried before every other rule in KeyByName, so a name listed here is never read by the later
// rules.
constexpr std::array<NamedKey, 22> kNamedKeys = {{
    {"Esc", keys::kEsc},
    {"Enter", keys::kEnter},
    {"Ctrl+Enter", keys::kCtrlEnter},
    {"Ctrl+M", {0x32, 0x0D}},
    {"Backspace", keys::kBackspace},
    {"Ctrl+Backspace", keys::kCtrlBackspace},
    {"Tab", keys::kTab},
    {"Shift+Tab", keys::kShiftTab},
    {"Space", {0x39, 0x20}},
    {"Up", keys::kUp},
    {"Down", keys::kDown},
    {"Left", keys::kLeft},
    {"Right", keys::kRight},
    {"Home", keys::kHome},
    {"End", keys::kEnd},
    {"PgUp", keys::kPgUp},
    {"PgDn", keys::kPgDn},
    {"Ins", keys::kInsert},
    {"Del", keys::kDelete},
    // Keypad 8 and 2 give the arrows' scan codes whatever the Num Lock state.
    {"KP8", {0x48, 0x38}},
    {"KP2", {0x50, 0x32}},
    {"KP5", {0x4C, 0x35}},
}};

// Keypad digits with Num Lock on: the keypad scan code with the digit.
constexpr std::array<std::uint8_t, 10> kKeypadScanCodes = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                           0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

KeyPress KeyForCharacter(std::uint8_t character) {
  // 'A' (41h) reads index 21h and gives (1Eh, 41h). Bytes outside 20h-7Eh, such as E9h, get scan
  // code 0: (00h, E9h).
  if (character >= 0x20 && character <= 0x7E) return KeyPress{kAsciiScanCodes[character - 0x20], character};
  return KeyPress{0, character};
}

std::optional<KeyPress> keys::CtrlLetter(char letter) {
  // Case is ignored: 'c' and 'C' both give the C key's scan code 2Eh with character 03h.
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper < 'A' || upper > 'Z') return std::nullopt;
  return KeyPress{kAsciiScanCodes[upper - 0x20], static_cast<std::uint8_t>(upper - 'A' + 1)};
}

// KeyByName returns nothing for this name, because it has no key press of its own.
bool IsCtrlBreakName(std::string_view name) { return name == "Ctrl+Break"; }

std::optional<KeyPress> KeyByName(std::string_view name) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == name) return named.key;
  }
  // "KP0" to "KP9" give the keypad scan code with the ASCII digit as character.
  if (name.size() == 3 && name.substr(0, 2) == "KP" && name[2] >= '0' && name[2] <= '9') {
    const int digit = name[2] - '0';
    return KeyPress{kKeypadScanCodes[static_cast<std::size_t>(digit)], static_cast<std::uint8_t>(name[2])};
  }
  // "F" with one or two digits. "F01" reads as 1 and gives F1. A lone "F" is too short for this
  // rule and falls through to the letter.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // "F0" or "F11" give nothing rather than trying the later rules.
    if (n >= 1 && n <= 10) return keys::FunctionKey(n);
    return std::nullopt;
  }
  // "Ctrl+" and one character. A non-letter such as "Ctrl+1" gives nothing.
  if (name.size() == 6 && name.substr(0, 5) == "Ctrl+") return keys::CtrlLetter(name[5]);
  // Space is excluded here, since it has the "Space" entry.
  if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
    return KeyForCharacter(static_cast<std::uint8_t>(name[0]));
  }
  return std::nullopt;
}

std::vector<KeyPress> KeysForText(std::string_view utf8) {
  std::vector<KeyPress> keys;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = NextUtf8(utf8, pos);
    // CR LF counts as one Enter, and a lone CR or LF is one Enter each.
    if (c == U'\r' || c == U'\n') {
      keys.push_back(keys::kEnter);
      if (c == U'\r' && pos < utf8.size() && utf8[pos] == '\n') ++pos;
      continue;
    }
    if (c == U'\t') {
      keys.push_back(keys::kTab);
      continue;
    }
    // Characters with no code page 437 byte are dropped without a key.
    if (const auto code = UnicodeToCp437(c)) keys.push_back(KeyForCharacter(*code));
  }
  return keys;
}

}  // namespace appgen
