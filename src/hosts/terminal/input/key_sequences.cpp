#include "hosts/terminal/input/key_sequences.h"

#include <algorithm>
#include <string>

#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

// Keys terminals send as sequences.
enum class Named : std::uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Insert,
  Delete,
  F1
};

// xterm's modifier parameter is 1 + Shift(1) + Alt(2) + Ctrl(4).
struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  static Modifiers FromParameter(int parameter) {
    const int bits = parameter > 1 ? parameter - 1 : 0;
    return Modifiers{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
  }
};

KeyPress Scan(int scan) {
  return KeyPress{static_cast<std::uint8_t>(scan), 0};
}

// The BIOS key (int 16h AH=00h) for a named key with modifiers. Shift and Alt leave the
// cursor keys as they are on a PC; Ctrl gives the PC's own Ctrl codes where it has them.
std::optional<KeyPress> PcKey(Named key, Modifiers mods, int function = 0) {
  switch (key) {
    case Named::Up:
      return keys::kUp;
    case Named::Down:
      return keys::kDown;
    case Named::Left:
      return mods.ctrl ? Scan(0x73) : keys::kLeft;
    case Named::Right:
      return mods.ctrl ? Scan(0x74) : keys::kRight;
    case Named::Home:
      return mods.ctrl ? Scan(0x77) : keys::kHome;
    case Named::End:
      return mods.ctrl ? Scan(0x75) : keys::kEnd;
    case Named::PgUp:
      return mods.ctrl ? Scan(0x84) : keys::kPgUp;
    case Named::PgDn:
      return mods.ctrl ? Scan(0x76) : keys::kPgDn;
    case Named::Insert:
      return keys::kInsert;
    case Named::Delete:
      return keys::kDelete;
    case Named::F1:
      // F1-F10 only: F11 and F12 do not exist for the BIOS read the program uses.
      if (function < 1 || function > 10) return std::nullopt;
      if (mods.alt) return Scan(0x67 + function);
      if (mods.ctrl) return Scan(0x5D + function);
      if (mods.shift) return Scan(0x53 + function);
      return keys::FunctionKey(function);
  }
  return std::nullopt;
}

// The number of a "CSI n ~" key.
struct TildeKey {
  int number;
  Named key;
  int function;
};
constexpr std::array<TildeKey, 18> kTildeKeys = {{
    {1, Named::Home, 0},
    {2, Named::Insert, 0},
    {3, Named::Delete, 0},
    {4, Named::End, 0},
    {5, Named::PgUp, 0},
    {6, Named::PgDn, 0},
    {7, Named::Home, 0},
    {8, Named::End, 0},
    {11, Named::F1, 1},
    {12, Named::F1, 2},
    {13, Named::F1, 3},
    {14, Named::F1, 4},
    {15, Named::F1, 5},
    {17, Named::F1, 6},
    {18, Named::F1, 7},
    {19, Named::F1, 8},
    {20, Named::F1, 9},
    {21, Named::F1, 10},
}};

}  // namespace

SequenceParameters ParseParameters(std::string_view text) {
  SequenceParameters p;
  if (text.empty()) return p;
  int value = 0;
  bool sub = false;
  int count = 1;
  const auto store = [&p, &count, &value] {
    if (count - 1 < static_cast<int>(p.values.size()))
      p.values[static_cast<std::size_t>(count - 1)] = value;
  };
  for (char c : text) {
    if (c == ';') {
      store();
      value = 0;
      sub = false;
      ++count;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      value = std::min(value * 10 + (c - '0'), 99999);
    }
  }
  store();
  p.count = std::min(count, static_cast<int>(p.values.size()));
  return p;
}

std::optional<KeyPress> CsiKey(const SequenceParameters& p, char final) {
  const Modifiers mods = Modifiers::FromParameter(p.At(1, 1));
  switch (final) {
    case 'A':
    case 'a':  // rxvt: Shift+arrows in lower case
      return PcKey(Named::Up, mods);
    case 'B':
    case 'b':
      return PcKey(Named::Down, mods);
    case 'C':
    case 'c':
      if (final == 'c' && p.count > 0) return std::nullopt;  // device attributes, no marker
      return PcKey(Named::Right, mods);
    case 'D':
    case 'd':
      return PcKey(Named::Left, mods);
    case 'H':
      return PcKey(Named::Home, mods);
    case 'F':
      return PcKey(Named::End, mods);
    case 'K':  // End on the BBS terminals
      if (p.count == 0) return PcKey(Named::End, mods);
      return std::nullopt;
    case 'V':
      return PcKey(Named::PgUp, mods);
    case 'U':
      return PcKey(Named::PgDn, mods);
    case 'Z':
      return keys::kShiftTab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // xterm's F1-F4 with modifiers (CSI 1;5P). A cursor position report (CSI r;cR)
      // nobody asked for is no key; only row 1 forms are keys.
      if (p.count == 0 || p.At(0, 1) == 1) return PcKey(Named::F1, mods, final - 'P' + 1);
      return std::nullopt;
    case '@':
      if (p.count == 0) return keys::kInsert;
      [[fallthrough]];
    case '~':
    case '^':    // rxvt: Ctrl
    case '$': {  // rxvt: Shift
      const int number = p.At(0, 0);
      Modifiers m = mods;
      m.ctrl = m.ctrl || final == '^' || final == '@';
      m.shift = m.shift || final == '$' || final == '@';
      for (const TildeKey& t : kTildeKeys) {
        if (t.number == number) return PcKey(t.key, m, t.function);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;  // focus reports, keypad 5 without Num Lock and the like
  }
}

std::optional<KeyPress> Ss3Key(const SequenceParameters& p, char final) {
  // SS3 modifiers come as "ESC O 5 P" or "ESC O 1;5 P".
  const Modifiers mods = Modifiers::FromParameter(p.count > 1 ? p.At(1, 1) : p.At(0, 1));
  // Application keypad: the keypad key with Num Lock on, as the PC gives it.
  constexpr std::string_view kKeypadDigits = "pqrstuvwxy";
  if (const auto digit = kKeypadDigits.find(final); digit != std::string_view::npos) {
    return KeyByName(std::string("KP") + static_cast<char>('0' + digit));
  }
  const Modifiers ctrl{false, false, true};
  switch (final) {
    case 'A':
      return PcKey(Named::Up, mods);
    case 'B':
      return PcKey(Named::Down, mods);
    case 'C':
      return PcKey(Named::Right, mods);
    case 'D':
      return PcKey(Named::Left, mods);
    case 'a':  // rxvt: Ctrl+arrows
      return PcKey(Named::Up, ctrl);
    case 'b':
      return PcKey(Named::Down, ctrl);
    case 'c':
      return PcKey(Named::Right, ctrl);
    case 'd':
      return PcKey(Named::Left, ctrl);
    case 'H':
      return PcKey(Named::Home, mods);
    case 'F':
      return PcKey(Named::End, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return PcKey(Named::F1, mods, final - 'P' + 1);
    case 'M':
      return keys::kEnter;  // keypad Enter
    case 'j':
      return KeyPress{0x37, '*'};
    case 'k':
      return KeyPress{0x4E, '+'};
    case 'm':
      return KeyPress{0x4A, '-'};
    case 'n':
      return KeyPress{0x53, '.'};
    case 'o':
      return KeyPress{0x35, '/'};
    case 'l':
      return KeyForCharacter(',');
    case 'X':
      return KeyForCharacter('=');
    default:
      return std::nullopt;
  }
}

}  // namespace appgen
