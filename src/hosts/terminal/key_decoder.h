#pragma once
// Turns what a terminal sends for key presses into the keys a PC keyboard gives.
// No I/O and no clock: the caller feeds bytes as they come and says when the Esc delay
// has run out, so every sequence can be checked from a table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

namespace appgen {

struct TerminalInput {
  enum class Kind : std::uint8_t {
    Key,              // a key press for the BIOS buffer
    CtrlBreak,        // Ctrl+C
    DeviceAttributes  // the terminal's answer to a device-attributes query
  };
  Kind kind = Kind::Key;
  KeyPress key{};
  bool pasted = false;  // came from a bracketed paste
  bool sixel = false;   // DeviceAttributes: the terminal draws sixel graphics

  bool operator==(const TerminalInput&) const = default;
};

// What the terminal sends for characters beyond ASCII.
enum class InputEncoding : std::uint8_t { Utf8, Cp437 };

class KeyDecoder {
 public:
  explicit KeyDecoder(InputEncoding encoding = InputEncoding::Utf8) : encoding_(encoding) {}

  // Decodes `bytes`, appending what they complete to `out`.
  void Feed(std::string_view bytes, std::vector<TerminalInput>& out);

  // Bytes of an unfinished sequence are waiting: a lone Esc may still become the start
  // of a sequence. The caller calls Timeout once the Esc delay has passed without more.
  bool Waiting() const;
  // The delay passed: a waiting Esc is the Esc key; the rest is taken as typed.
  void Timeout(std::vector<TerminalInput>& out);

  bool InPaste() const { return state_ == State::Paste || state_ == State::PasteEscape; }

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction, Paste, PasteEscape };

  void Ground(std::uint8_t byte, std::vector<TerminalInput>& out);
  void Text(std::uint8_t byte, bool pasted, std::vector<TerminalInput>& out);
  void Paste(std::uint8_t byte, std::vector<TerminalInput>& out);
  void FinishCsi(std::uint8_t final, std::vector<TerminalInput>& out);
  void FinishSs3(std::uint8_t final, std::vector<TerminalInput>& out);

  InputEncoding encoding_;
  State state_ = State::Ground;
  std::string sequence_;  // bytes after ESC of the sequence being read
  std::string utf8_;      // a character's UTF-8 bytes read so far
  std::size_t utf8Length_ = 0;
  bool afterCarriageReturn_ = false;  // a line feed right after CR is the same line end
};

}  // namespace appgen
