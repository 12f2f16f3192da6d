#include "hosts/terminal/key_decoder.h"

#include <array>
#include <optional>

#include "pc/cp437.h"
#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::size_t kLongestSequence = 32;  // longer ones are garbage, dropped
constexpr std::string_view kPasteEnd = "\x1b[201~";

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

struct Parameters {
  char prefix = 0;  // a private-parameter marker: < = > ?
  std::array<int, 8> values{};
  int count = 0;
  int At(int index, int fallback) const {
    return index < count && values[index] > 0 ? values[index] : fallback;
  }
};

// "1;5" -> {1, 5}; sub-parameters after ':' are ignored.
Parameters ParseParameters(std::string_view text) {
  Parameters p;
  if (!text.empty() && text.front() >= '<' && text.front() <= '?') {
    p.prefix = text.front();
    text.remove_prefix(1);
  }
  if (text.empty()) return p;
  int value = 0;
  bool sub = false;
  p.count = 1;
  for (char c : text) {
    if (c == ';') {
      if (p.count - 1 < static_cast<int>(p.values.size()))
        p.values[static_cast<std::size_t>(p.count - 1)] = value;
      value = 0;
      sub = false;
      ++p.count;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      value = std::min(value * 10 + (c - '0'), 99999);
    }
  }
  if (p.count - 1 < static_cast<int>(p.values.size()))
    p.values[static_cast<std::size_t>(p.count - 1)] = value;
  p.count = std::min(p.count, static_cast<int>(p.values.size()));
  return p;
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

void KeyDecoder::Feed(std::string_view bytes, std::vector<TerminalInput>& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::Ground:
        Ground(byte, out);
        break;
      case State::Escape:
        if (byte == '[') {
          state_ = State::Csi;
          sequence_.assign(1, '[');
        } else if (byte == 'O') {
          state_ = State::Ss3;
          sequence_.assign(1, 'O');
        } else {
          // Esc followed by something that starts no sequence: the Esc key, then that.
          out.push_back({TerminalInput::Kind::Key, keys::kEsc});
          state_ = State::Ground;
          Ground(byte, out);
        }
        break;
      case State::Csi:
        if (sequence_ == "[" && byte == '[') {
          state_ = State::LinuxFunction;  // the Linux console's F1-F5: ESC [ [ A-E
        } else if (byte >= 0x20 && byte <= 0x3F && sequence_.size() < kLongestSequence) {
          sequence_.push_back(static_cast<char>(byte));
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::Ground;
          FinishCsi(byte, out);
        } else {
          // A broken sequence is dropped; a control character in it still counts.
          state_ = State::Ground;
          if (byte < 0x20) Ground(byte, out);
        }
        break;
      case State::Ss3:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
          if (sequence_.size() < kLongestSequence) sequence_.push_back(static_cast<char>(byte));
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::Ground;
          FinishSs3(byte, out);
        } else {
          state_ = State::Ground;
          if (byte < 0x20) Ground(byte, out);
        }
        break;
      case State::LinuxFunction:
        state_ = State::Ground;
        if (byte >= 'A' && byte <= 'E') {
          out.push_back({TerminalInput::Kind::Key, keys::FunctionKey(byte - 'A' + 1)});
        }
        break;
      case State::Paste:
        Paste(byte, out);
        break;
      case State::PasteEscape:
        sequence_.push_back(static_cast<char>(byte));
        if (kPasteEnd.starts_with(sequence_)) {
          if (sequence_.size() == kPasteEnd.size()) state_ = State::Ground;
        } else {
          // An escape sequence inside pasted text is not typed; drop it.
          state_ = State::Paste;
          if (byte == kEscape) {
            state_ = State::PasteEscape;
            sequence_.assign(1, '\x1b');
          }
        }
        break;
    }
  }
}

bool KeyDecoder::Waiting() const {
  switch (state_) {
    case State::Escape:
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction:
      return true;
    case State::Ground:
      return !utf8_.empty();
    case State::Paste:
    case State::PasteEscape:
      return false;
  }
  return false;
}

void KeyDecoder::Timeout(std::vector<TerminalInput>& out) {
  switch (state_) {
    case State::Escape:
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction: {
      // Esc typed on its own, perhaps followed by what looked like a sequence's start.
      const std::string rest = state_ == State::Escape          ? std::string()
                               : state_ == State::LinuxFunction ? std::string("[[")
                                                                : sequence_;
      state_ = State::Ground;
      sequence_.clear();
      out.push_back({TerminalInput::Kind::Key, keys::kEsc});
      for (char c : rest) Ground(static_cast<std::uint8_t>(c), out);
      break;
    }
    case State::Ground:
      utf8_.clear();  // a character cut short
      break;
    case State::Paste:
    case State::PasteEscape:
      break;
  }
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<TerminalInput>& out) {
  const bool afterCr = afterCarriageReturn_;
  afterCarriageReturn_ = byte == '\r';
  if (!utf8_.empty() && (byte & 0xC0) != 0x80) utf8_.clear();  // a character cut short
  const auto key = [&out](KeyPress k) { out.push_back({TerminalInput::Kind::Key, k}); };
  switch (byte) {
    case kEscape:
      state_ = State::Escape;
      sequence_.clear();
      return;
    case 0x03:
      out.push_back({TerminalInput::Kind::CtrlBreak, {}});
      return;
    case 0x08:
    case 0x7F:
      return key(keys::kBackspace);
    case '\t':
      return key(keys::kTab);
    case '\r':
      return key(keys::kEnter);
    case '\n':
      if (!afterCr) key(keys::kEnter);  // CR LF from a client is one line end
      return;
    case 0x00:
      if (!afterCr) key(KeyPress{0x03, 0x00});  // Ctrl+2 (Ctrl+@); CR NUL is a line end
      return;
    case 0x1C:
      return key(KeyPress{0x2B, 0x1C});  // Ctrl+Backslash
    case 0x1D:
      return key(KeyPress{0x1B, 0x1D});  // Ctrl+]
    case 0x1E:
      return key(KeyPress{0x07, 0x1E});  // Ctrl+6
    case 0x1F:
      return key(KeyPress{0x0C, 0x1F});  // Ctrl+-
    default:
      break;
  }
  if (byte < 0x20) {
    if (const auto ctrl = keys::CtrlLetter(static_cast<char>('A' + byte - 1))) key(*ctrl);
    return;
  }
  Text(byte, false, out);
}

void KeyDecoder::Text(std::uint8_t byte, bool pasted, std::vector<TerminalInput>& out) {
  const auto type = [&](std::uint8_t character) {
    out.push_back({TerminalInput::Kind::Key, KeyForCharacter(character), pasted});
  };
  if (byte < 0x80) {
    utf8_.clear();
    type(byte);
    return;
  }
  if (encoding_ == InputEncoding::Cp437) {
    type(byte);
    return;
  }
  if (utf8_.empty()) {
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8Length_ = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8Length_ = 3;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8Length_ = 4;
    } else {
      return;  // not a UTF-8 lead byte
    }
    utf8_.push_back(static_cast<char>(byte));
    return;
  }
  if ((byte & 0xC0) != 0x80) {
    utf8_.clear();
    Text(byte, pasted, out);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8Length_) return;
  std::size_t pos = 0;
  const char32_t c = NextUtf8(utf8_, pos);
  utf8_.clear();
  if (const auto code = UnicodeToCp437(c)) type(*code);  // characters a PC cannot type are dropped
}

void KeyDecoder::Paste(std::uint8_t byte, std::vector<TerminalInput>& out) {
  const bool afterCr = afterCarriageReturn_;
  afterCarriageReturn_ = byte == '\r';
  const auto key = [&out](KeyPress k) { out.push_back({TerminalInput::Kind::Key, k, true}); };
  if (byte == kEscape) {
    utf8_.clear();
    state_ = State::PasteEscape;
    sequence_.assign(1, '\x1b');
  } else if (byte == '\r') {
    key(keys::kEnter);
  } else if (byte == '\n') {
    if (!afterCr) key(keys::kEnter);
  } else if (byte == '\t') {
    key(keys::kTab);
  } else if (byte < 0x20 || byte == 0x7F) {
    utf8_.clear();  // other control characters in pasted text are not keys
  } else {
    Text(byte, true, out);
  }
}

void KeyDecoder::FinishCsi(std::uint8_t final, std::vector<TerminalInput>& out) {
  const Parameters p = ParseParameters(std::string_view(sequence_).substr(1));
  sequence_.clear();
  const auto emit = [&out](std::optional<KeyPress> k) {
    if (k) out.push_back({TerminalInput::Kind::Key, *k});
  };
  if (p.prefix == '?' && final == 'c') {
    TerminalInput report{TerminalInput::Kind::DeviceAttributes, {}};
    for (int i = 1; i < p.count; ++i)
      report.sixel = report.sixel || p.values[static_cast<std::size_t>(i)] == 4;
    out.push_back(report);
    return;
  }
  if (p.prefix != 0) return;  // mouse reports and other answers we never asked for
  const Modifiers mods = Modifiers::FromParameter(p.At(1, 1));
  switch (final) {
    case 'A':
    case 'a':  // rxvt: Shift+arrows in lower case
      return emit(PcKey(Named::Up, mods));
    case 'B':
    case 'b':
      return emit(PcKey(Named::Down, mods));
    case 'C':
    case 'c':
      if (final == 'c' && p.count > 0) return;  // a device-attributes answer without '?'
      return emit(PcKey(Named::Right, mods));
    case 'D':
    case 'd':
      return emit(PcKey(Named::Left, mods));
    case 'H':
      return emit(PcKey(Named::Home, mods));
    case 'F':
      return emit(PcKey(Named::End, mods));
    case 'K':  // End on the BBS terminals
      if (p.count == 0) emit(PcKey(Named::End, mods));
      return;
    case 'V':
      return emit(PcKey(Named::PgUp, mods));
    case 'U':
      return emit(PcKey(Named::PgDn, mods));
    case 'Z':
      return emit(keys::kShiftTab);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // xterm's F1-F4 with modifiers (CSI 1;5P). A cursor position report (CSI r;cR)
      // answers a question never asked; only row 1 forms are keys.
      if (p.count == 0 || p.At(0, 1) == 1) emit(PcKey(Named::F1, mods, final - 'P' + 1));
      return;
    case '@':
      if (p.count == 0) return emit(keys::kInsert);
      [[fallthrough]];
    case '~':
    case '^':    // rxvt: Ctrl
    case '$': {  // rxvt: Shift
      const int number = p.At(0, 0);
      if (final == '~' && number == 200) {
        state_ = State::Paste;
        afterCarriageReturn_ = false;
        return;
      }
      Modifiers m = mods;
      m.ctrl = m.ctrl || final == '^' || final == '@';
      m.shift = m.shift || final == '$' || final == '@';
      for (const TildeKey& t : kTildeKeys) {
        if (t.number == number) return emit(PcKey(t.key, m, t.function));
      }
      return;
    }
    default:
      return;  // focus reports, keypad 5 without Num Lock and the like: no PC key
  }
}

void KeyDecoder::FinishSs3(std::uint8_t final, std::vector<TerminalInput>& out) {
  const Parameters p = ParseParameters(std::string_view(sequence_).substr(1));
  sequence_.clear();
  // SS3 modifiers come as "ESC O 5 P" or "ESC O 1;5 P".
  const Modifiers mods = Modifiers::FromParameter(p.count > 1 ? p.At(1, 1) : p.At(0, 1));
  const auto emit = [&out](std::optional<KeyPress> k) {
    if (k) out.push_back({TerminalInput::Kind::Key, *k});
  };
  // Application keypad: the keypad key with Num Lock on, as the PC gives it.
  constexpr std::string_view kKeypadDigits = "pqrstuvwxy";
  if (const auto digit = kKeypadDigits.find(static_cast<char>(final));
      digit != std::string_view::npos) {
    return emit(KeyByName(std::string("KP") + static_cast<char>('0' + digit)));
  }
  switch (final) {
    case 'A':
      return emit(PcKey(Named::Up, mods));
    case 'B':
      return emit(PcKey(Named::Down, mods));
    case 'C':
      return emit(PcKey(Named::Right, mods));
    case 'D':
      return emit(PcKey(Named::Left, mods));
    case 'a':  // rxvt: Ctrl+arrows
      return emit(PcKey(Named::Up, Modifiers{false, false, true}));
    case 'b':
      return emit(PcKey(Named::Down, Modifiers{false, false, true}));
    case 'c':
      return emit(PcKey(Named::Right, Modifiers{false, false, true}));
    case 'd':
      return emit(PcKey(Named::Left, Modifiers{false, false, true}));
    case 'H':
      return emit(PcKey(Named::Home, mods));
    case 'F':
      return emit(PcKey(Named::End, mods));
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return emit(PcKey(Named::F1, mods, final - 'P' + 1));
    case 'M':
      return emit(keys::kEnter);  // keypad Enter
    case 'j':
      return emit(KeyPress{0x37, '*'});
    case 'k':
      return emit(KeyPress{0x4E, '+'});
    case 'm':
      return emit(KeyPress{0x4A, '-'});
    case 'n':
      return emit(KeyPress{0x53, '.'});
    case 'o':
      return emit(KeyPress{0x35, '/'});
    case 'l':
      return emit(KeyForCharacter(','));
    case 'X':
      return emit(KeyForCharacter('='));
    default:
      return;
  }
}

}  // namespace appgen
