#include "hosts/terminal/input/key_decoder.h"

#include <optional>

#include "hosts/terminal/cterm/cterm_answers.h"
#include "hosts/terminal/input/key_sequences.h"
#include "pc/cp437.h"
#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kCancel = 0x18;      // CAN and SUB end a sequence unfinished
constexpr std::uint8_t kSubstitute = 0x1A;
// What is kept of a sequence; the rest is read and dropped. Answers we use are short.
constexpr std::size_t kLongestKept = 512;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "524742" -> "RGB"; a broken hex string gives what decoded before the fault.
std::string FromHex(std::string_view hex) {
  std::string text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) break;
    text.push_back(static_cast<char>(high * 16 + low));
  }
  return text;
}

TerminalInput Input(TerminalInput::Kind kind) {
  TerminalInput input;
  input.kind = kind;
  return input;
}

std::vector<int> Values(const SequenceParameters& p) {
  return std::vector<int>(p.values.begin(), p.values.begin() + p.count);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<TerminalInput>& out) {
  escInRead_ = false;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (paste_ && ++pastedBytes_ > kMostPasteBytes) {
      paste_ = false;  // a paste that never ends; what follows is typed
      if (state_ != State::Ground) state_ = State::Ground;
    }
    switch (state_) {
      case State::Ground:
        Ground(byte, out);
        break;
      case State::Escape:
        Escape(byte, out);
        break;
      case State::CsiEntry:
      case State::CsiParam:
      case State::CsiIntermediate:
      case State::CsiIgnore:
        Csi(byte, out);
        break;
      case State::Ss3:
        if ((byte >= '0' && byte <= '9') || byte == ';') {
          sequence_.push_back(static_cast<char>(byte));
          if (sequence_.size() > kLongestKept) state_ = State::CsiIgnore;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::Ground;
          if (!paste_) {
            if (const auto key = Ss3Key(ParseParameters(sequence_), static_cast<char>(byte)))
              Key(*key, out);
          }
        } else {
          state_ = State::Ground;
          if (byte < 0x20) Ground(byte, out);
        }
        break;
      case State::LinuxFunction:
        state_ = State::Ground;
        if (byte >= 'A' && byte <= 'E' && !paste_) Key(keys::FunctionKey(byte - 'A' + 1), out);
        break;
      case State::String:
      case State::StringEscape:
        InString(byte, out);
        break;
    }
  }
}

bool KeyDecoder::Waiting() const {
  return state_ != State::Ground || !utf8_.empty() || paste_;
}

bool KeyDecoder::EscPending() const {
  if (paste_) return false;  // an Esc in pasted text is no key either way
  switch (state_) {
    case State::Escape:
    case State::LinuxFunction:
      return true;
    case State::CsiEntry:
      return true;
    case State::Ss3:
      return sequence_.empty();
    case State::Ground:
      return !utf8_.empty();  // a character cut short: no reason to wait long
    default:
      return false;
  }
}

void KeyDecoder::Timeout(std::vector<TerminalInput>& out) {
  const bool escKey = EscPending() && state_ != State::Ground;
  if (altEsc_) Key(keys::kEsc, out);  // the first of two Escs
  altEsc_ = false;
  // Esc typed on its own, perhaps followed by what looked like a sequence's start.
  std::string rest;
  if (state_ == State::CsiEntry) rest = "[";
  if (state_ == State::Ss3) rest = "O";
  if (state_ == State::LinuxFunction) rest = "[[";
  state_ = State::Ground;
  sequence_.clear();
  utf8_.clear();
  paste_ = false;  // a paste whose end marker never came
  if (!escKey) return;
  Key(keys::kEsc, out);
  for (char c : rest) Ground(static_cast<std::uint8_t>(c), out);
}

void KeyDecoder::Key(KeyPress key, std::vector<TerminalInput>& out) const {
  TerminalInput input = Input(TerminalInput::Kind::Key);
  input.key = key;
  input.pasted = paste_;
  out.push_back(std::move(input));
}

void KeyDecoder::Scroll(int rows, std::vector<TerminalInput>& out) {
  TerminalInput input = Input(TerminalInput::Kind::ViewScroll);
  input.rows = rows;
  out.push_back(std::move(input));
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  marker_ = 0;
  sequence_.clear();
  overflow_ = false;
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<TerminalInput>& out) {
  const bool afterCr = afterCarriageReturn_;
  afterCarriageReturn_ = byte == '\r';
  if (!utf8_.empty() && (byte & 0xC0) != 0x80) utf8_.clear();  // a character cut short
  if (byte == kEscape) {
    StartSequence(State::Escape);
    escInRead_ = true;
    return;
  }
  if (byte == '\n') {
    if (!afterCr) Key(keys::kEnter, out);  // CR LF from a client is one line end
    return;
  }
  if (byte < 0x20 || byte == 0x7F) {
    if (paste_) {
      PastedControl(byte, out);
    } else if (byte == 0x00) {
      if (!afterCr) Key(KeyPress{0x03, 0x00}, out);  // Ctrl+2 (Ctrl+@); CR NUL is a line end
    } else {
      Control(byte, out);
    }
    return;
  }
  Text(byte, out);
}

void KeyDecoder::Control(std::uint8_t byte, std::vector<TerminalInput>& out) {
  switch (byte) {
    case 0x03:
      out.push_back(Input(TerminalInput::Kind::CtrlBreak));
      return;
    case 0x08:
    case 0x7F:
      return Key(keys::kBackspace, out);
    case '\t':
      return Key(keys::kTab, out);
    case '\r':
      return Key(keys::kEnter, out);
    case 0x1C:
      return Key(KeyPress{0x2B, 0x1C}, out);  // Ctrl+Backslash
    case 0x1D:
      return Key(KeyPress{0x1B, 0x1D}, out);  // Ctrl+]
    case 0x1E:
      return Key(KeyPress{0x07, 0x1E}, out);  // Ctrl+6
    case 0x1F:
      return Key(KeyPress{0x0C, 0x1F}, out);  // Ctrl+-
    default:
      if (const auto ctrl = keys::CtrlLetter(static_cast<char>('A' + byte - 1))) Key(*ctrl, out);
      return;
  }
}

void KeyDecoder::PastedControl(std::uint8_t byte, std::vector<TerminalInput>& out) {
  utf8_.clear();
  switch (byte) {
    case 0x03:
      // Ctrl+C still works in the middle of a paste, however long.
      out.push_back(Input(TerminalInput::Kind::CtrlBreak));
      return;
    case '\r':
      return Key(keys::kEnter, out);
    case '\t':
      return Key(keys::kTab, out);
    default:
      return;  // other control characters in pasted text are not keys
  }
}

void KeyDecoder::Text(std::uint8_t byte, std::vector<TerminalInput>& out) {
  const auto type = [&](std::uint8_t character) { Key(KeyForCharacter(character), out); };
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
    Text(byte, out);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8Length_) return;
  std::size_t pos = 0;
  const char32_t c = NextUtf8(utf8_, pos);
  utf8_.clear();
  if (const auto code = UnicodeToCp437(c)) type(*code);  // characters a PC cannot type are dropped
}

void KeyDecoder::Escape(std::uint8_t byte, std::vector<TerminalInput>& out) {
  if (altEsc_ && byte != '[') {
    altEsc_ = false;
    Key(keys::kEsc, out);
  }
  if (byte == kEscape && escInRead_ && !paste_) {
    // Two Escs in one read may be Alt with a cursor key (PuTTY's and rxvt's Alt+Up are
    // ESC ESC [ A): held until the sequence says. An Esc typed on its own comes in a
    // read of its own, however soon a key follows it.
    altEsc_ = true;
    StartSequence(State::Escape);
    return;
  }
  switch (byte) {
    case '[':
      return StartSequence(State::CsiEntry);
    case 'O':
      return StartSequence(State::Ss3);
    case ']':  // OSC
    case 'P':  // DCS
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
      StartSequence(State::String);
      stringKind_ = static_cast<char>(byte);
      return;
    default:
      // Esc followed by something that starts no sequence: the Esc key, then that.
      state_ = State::Ground;
      if (!paste_) Key(keys::kEsc, out);
      Ground(byte, out);
      return;
  }
}

void KeyDecoder::Csi(std::uint8_t byte, std::vector<TerminalInput>& out) {
  if (altEsc_) {
    altEsc_ = false;
    if (state_ == State::CsiEntry && (byte == 'A' || byte == 'B')) {
      state_ = State::Ground;
      return Scroll(byte == 'A' ? -1 : 1, out);  // Alt+Up, Alt+Down
    }
    Key(keys::kEsc, out);
  }
  if (state_ == State::CsiEntry && byte == '[') {
    state_ = State::LinuxFunction;
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    const bool ignored = state_ == State::CsiIgnore || overflow_;
    state_ = State::Ground;
    if (!ignored) DispatchCsi(byte, out);
    sequence_.clear();
    return;
  }
  if (byte == kEscape) return StartSequence(State::Escape);
  if (byte == kCancel || byte == kSubstitute) {
    state_ = State::Ground;
    return;
  }
  if (byte < 0x20 || byte >= 0x80) {
    // A terminal never puts these in its answers: the sequence is broken, and a key
    // typed after it still counts.
    state_ = State::Ground;
    if (byte < 0x20) Ground(byte, out);
    return;
  }
  if (byte == 0x7F) return;  // ignored anywhere in a sequence
  if (state_ == State::CsiIgnore) return;
  const bool parameter = (byte >= '0' && byte <= '9') || byte == ';' || byte == ':';
  const bool markerByte = byte >= '<' && byte <= '?';
  if (state_ == State::CsiEntry && markerByte) {
    marker_ = static_cast<char>(byte);
    state_ = State::CsiParam;
    return;
  }
  if (byte == '$' && state_ != State::CsiIntermediate && marker_ == 0 && !sequence_.empty() &&
      sequence_.find(';') == std::string::npos) {
    // rxvt's Shift+key ends in '$' (ESC [ 5 $), where the standard has an intermediate.
    state_ = State::Ground;
    DispatchCsi(byte, out);
    sequence_.clear();
    return;
  }
  if (parameter || markerByte) {
    if (state_ == State::CsiIntermediate || markerByte) {
      state_ = State::CsiIgnore;  // parameters after intermediates, a marker not first
      return;
    }
    state_ = State::CsiParam;
  } else {
    state_ = State::CsiIntermediate;  // 20h-2Fh
  }
  if (sequence_.size() >= kLongestKept) {
    overflow_ = true;
    return;
  }
  sequence_.push_back(static_cast<char>(byte));
}

void KeyDecoder::DispatchCsi(std::uint8_t final, std::vector<TerminalInput>& out) {
  const std::size_t intermediates = sequence_.find_first_of(" !\"#$%&'()*+,-./");
  const std::string_view parameterText = std::string_view(sequence_).substr(0, intermediates);
  const bool hasIntermediates = intermediates != std::string::npos && final != '$';
  const SequenceParameters p = ParseParameters(parameterText);
  using Kind = TerminalInput::Kind;

  if (!hasIntermediates && marker_ != 0) {
    std::vector<int> parameters = Values(p);
    const CtermAnswer cterm = ReadCtermAnswer(marker_, static_cast<char>(final), parameters);
    if (cterm != CtermAnswer::None) {
      TerminalInput report = Input(cterm == CtermAnswer::Features    ? Kind::CtermFeatures
                                   : cterm == CtermAnswer::FontState ? Kind::CtermFontState
                                                                     : Kind::DeviceAttributes);
      report.cterm = cterm == CtermAnswer::Attributes;
      report.parameters = std::move(parameters);
      out.push_back(std::move(report));
      return;
    }
  }
  if (final == 'c' && !hasIntermediates && marker_ == '?') {
    TerminalInput report = Input(Kind::DeviceAttributes);
    report.parameters = Values(p);
    // The first number is the terminal's class; the rest are its features.
    for (int i = 1; i < p.count; ++i)
      report.sixel = report.sixel || p.values[static_cast<std::size_t>(i)] == 4;
    out.push_back(std::move(report));
    return;
  }
  // The secondary attributes (ESC[>...c) are not used.
  if (final == 'c' && !hasIntermediates && marker_ != 0) return;
  const auto scroll = [&out](int rows) { Scroll(rows, out); };
  // An SGR mouse report: buttons 64 and 65 are the wheel (with modifier bits 4, 8, 16);
  // clicks are not used.
  constexpr int kWheelRows = 3;
  if (marker_ == '<' && final == 'M' && !hasIntermediates && p.count >= 3) {
    const int button = p.values[0] & ~0x1C;
    if (button == 64) scroll(-kWheelRows);
    if (button == 65) scroll(kWheelRows);
    return;
  }
  if (marker_ != 0 || hasIntermediates) return;  // mode reports and the like
  if (final == 'R' && cursorReports_ > 0 && p.count == 2) {
    --cursorReports_;
    TerminalInput report = Input(Kind::CursorPosition);
    report.row = p.At(0, 1);
    report.column = p.At(1, 1);
    out.push_back(std::move(report));
    return;
  }
  if (final == 't') {
    if (p.count > 0) {
      TerminalInput report = Input(Kind::WindowReport);
      report.parameters = Values(p);
      out.push_back(std::move(report));
    }
    return;
  }
  if (final == '~' && p.At(0, 0) == 200 && !paste_) {
    paste_ = true;
    pastedBytes_ = 0;
    afterCarriageReturn_ = false;
    return;
  }
  if (final == '~' && p.At(0, 0) == 201) {
    paste_ = false;
    return;
  }
  if (paste_) return;  // cursor keys and the like in pasted text are not typed
  // Shift+Up and Shift+Down (xterm's modifier 2, rxvt's ESC[a and ESC[b), and Alt+Up and
  // Alt+Down (xterm's modifier 3) are not the program's keys: they move the window.
  const bool shiftOrAlt =
      (p.count == 2 && (p.At(1, 1) == 2 || p.At(1, 1) == 3)) || final == 'a' || final == 'b';
  if (shiftOrAlt && (final == 'A' || final == 'a')) return scroll(-1);
  if (shiftOrAlt && (final == 'B' || final == 'b')) return scroll(1);
  if (const auto key = CsiKey(p, static_cast<char>(final))) Key(*key, out);
}

void KeyDecoder::InString(std::uint8_t byte, std::vector<TerminalInput>& out) {
  if (state_ == State::StringEscape) {
    if (byte == '\\') {
      state_ = State::Ground;
      DispatchString(out);
      return;
    }
    // ESC started something new; the string is dropped unfinished.
    state_ = State::Escape;
    sequence_.clear();
    Escape(byte, out);
    return;
  }
  if (byte == kEscape) {
    state_ = State::StringEscape;
    return;
  }
  if (byte == kBell && stringKind_ == ']') {
    state_ = State::Ground;
    DispatchString(out);
    return;
  }
  if (byte == kCancel || byte == kSubstitute) {
    state_ = State::Ground;
    sequence_.clear();
    return;
  }
  if (byte == 0x03) {
    // Never part of an answer: Ctrl+C typed while a string is open still works.
    out.push_back(Input(TerminalInput::Kind::CtrlBreak));
    return;
  }
  if (sequence_.size() >= kLongestKept) {
    overflow_ = true;
    return;
  }
  sequence_.push_back(static_cast<char>(byte));
}

void KeyDecoder::DispatchString(std::vector<TerminalInput>& out) {
  const std::string contents = std::move(sequence_);
  sequence_.clear();
  if (stringKind_ != 'P' || overflow_) return;  // OSC, APC and the rest: nothing we use
  using Kind = TerminalInput::Kind;
  const std::string_view text = contents;
  if (text.size() >= 3 && text.substr(1, 2) == "$r") {
    TerminalInput report = Input(Kind::StatusString);
    report.valid = text[0] == '1';
    report.text = std::string(text.substr(3));
    out.push_back(std::move(report));
  } else if (text.size() >= 3 && text.substr(1, 2) == "+r") {
    // One answer may carry several capabilities, "name=value;name=value" in hex.
    std::string_view rest = text.substr(3);
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      const std::string_view item = rest.substr(0, end);
      const std::size_t equals = item.find('=');
      TerminalInput report = Input(Kind::Capability);
      report.valid = text[0] == '1';
      report.text = FromHex(item.substr(0, equals));
      if (equals != std::string_view::npos) report.value = FromHex(item.substr(equals + 1));
      out.push_back(std::move(report));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  } else if (text.starts_with(">|")) {
    TerminalInput report = Input(Kind::TerminalName);
    report.text = std::string(text.substr(2));
    out.push_back(std::move(report));
  }
}

}  // namespace appgen
