#pragma once
// Turns what a terminal sends into the keys a PC keyboard gives, and into the terminal's
// answers to the front-end's questions. No I/O and no clock: the caller feeds bytes as
// they come and says when the input has stayed quiet, so every sequence can be checked
// from a table.
//
// Input is read with the states of a DEC terminal's own parser (escape, control sequence,
// control strings up to their terminator), so an answer of any length, split anywhere
// across reads, is taken whole; a sequence that is not understood is dropped whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"

namespace appgen {

struct TerminalInput {
  enum class Kind : std::uint8_t {
    Key,               // a key press for the BIOS buffer
    CtrlBreak,         // Ctrl+C
    DeviceAttributes,  // the answer to `ESC[c`: `ESC[?...c`, or CTerm's `ESC[=67;84;...c`
    CtermFeatures,     // CTerm's answer to `ESC[<c`: the features it has
    CtermFontState,    // CTerm's answer to `ESC[=1n`: `ESC[=1;first free slot;...n`
    CursorPosition,    // `ESC[row;colR`, only while a report is expected
    WindowReport,      // `ESC[Ps;...t`: 4 = window pixels (h;w), 6 = cell pixels, 8 = text size
    StatusString,      // `ESC P 1 $ r ... ESC \`: a setting as the terminal reports it
    Capability,        // `ESC P 1 + r name=value ESC \`: one terminfo capability
    TerminalName,      // `ESC P > | ... ESC \`: the terminal's name and version
    ViewScroll,        // the mouse wheel, Shift+ or Alt+Up/Down: move the window onto the screen
  };
  Kind kind = Kind::Key;
  KeyPress key{};
  bool pasted = false;  // Key: came from a bracketed paste
  bool sixel = false;   // DeviceAttributes: the terminal draws sixel graphics
  bool cterm = false;   // DeviceAttributes: CTerm's answer; its version follows "CTerm"
  bool valid = false;   // StatusString, Capability: the terminal knew what was asked
  int rows = 0;         // ViewScroll: how far, negative up
  int row = 0;          // CursorPosition, 1-based
  int column = 0;
  // DeviceAttributes: the numbers after the marker (CTerm: 67;84;101;114;109;version);
  // CtermFeatures: the feature numbers; CtermFontState, WindowReport: all of them.
  std::vector<int> parameters;
  std::string text;   // StatusString: the setting; Capability: its name; TerminalName
  std::string value;  // Capability: its value, decoded from hex

  bool operator==(const TerminalInput&) const = default;
};

// What the terminal sends for characters beyond ASCII.
enum class InputEncoding : std::uint8_t { Utf8, Cp437 };

class KeyDecoder {
 public:
  // A sequence or a bracketed paste that has been quiet this long is given up: the
  // sequence is dropped, the paste ends.
  static constexpr Nanoseconds kQuietTime = 500 * kMillisecond;
  // A bracketed paste ends after this many bytes, or (timed by the caller, as the quiet
  // time is) this long after it began, whatever keeps arriving: an end marker that never
  // comes cannot swallow the keys typed after it. The whole form's answers are far less.
  static constexpr std::size_t kMostPasteBytes = 16 * 1024;
  static constexpr Nanoseconds kLongestPaste = 10 * kSecond;

  explicit KeyDecoder(InputEncoding encoding = InputEncoding::Utf8) : encoding_(encoding) {}

  // Decodes `bytes`, appending what they complete to `out`.
  void Feed(std::string_view bytes, std::vector<TerminalInput>& out);

  // Something unfinished is held: an Esc, a sequence, a character, a paste. The caller
  // calls Timeout once the input has been quiet for the Esc delay (EscPending) or for
  // kQuietTime (otherwise), having first read everything that has already arrived.
  bool Waiting() const;
  // The wait is for the Esc delay: a lone Esc may still become the start of a sequence.
  bool EscPending() const;
  // The wait is over: a waiting Esc is the Esc key (what followed it taken as typed), an
  // unfinished sequence is dropped, a paste ends.
  void Timeout(std::vector<TerminalInput>& out);

  bool InPaste() const { return paste_; }

  // The caller sent `ESC[6n`: the next `ESC[row;colR` is its answer, not a key (outside
  // such a request `ESC[1;5R` is Ctrl+F3).
  void ExpectCursorReport() { ++cursorReports_; }
  // Requests the terminal will not answer any more (it never did).
  void ForgetCursorReports() { cursorReports_ = 0; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,           // after ESC
    CsiEntry,         // after ESC [
    CsiParam,         // parameters
    CsiIntermediate,  // intermediate bytes 20h-2Fh
    CsiIgnore,        // malformed: read to its final byte, then dropped
    Ss3,              // after ESC O: keypad, cursor and function keys
    LinuxFunction,    // the Linux console's F1-F5: ESC [ [ A-E
    String,           // OSC, DCS, SOS, PM, APC: up to ST (and BEL for OSC)
    StringEscape,     // an ESC inside a string: ST, or the start of something new
  };

  void Ground(std::uint8_t byte, std::vector<TerminalInput>& out);
  void Control(std::uint8_t byte, std::vector<TerminalInput>& out);
  void PastedControl(std::uint8_t byte, std::vector<TerminalInput>& out);
  void Text(std::uint8_t byte, std::vector<TerminalInput>& out);
  void Escape(std::uint8_t byte, std::vector<TerminalInput>& out);
  void Csi(std::uint8_t byte, std::vector<TerminalInput>& out);
  void InString(std::uint8_t byte, std::vector<TerminalInput>& out);
  void StartSequence(State state);
  void DispatchCsi(std::uint8_t final, std::vector<TerminalInput>& out);
  void DispatchString(std::vector<TerminalInput>& out);
  void Key(KeyPress key, std::vector<TerminalInput>& out) const;
  static void Scroll(int rows, std::vector<TerminalInput>& out);

  InputEncoding encoding_;
  State state_ = State::Ground;
  char marker_ = 0;           // CSI private marker: < = > ?
  char stringKind_ = 0;       // ] P X ^ _
  std::string sequence_;      // parameters and intermediates, or a string's contents
  bool overflow_ = false;     // sequence_ was cut short: the sequence is dropped
  std::string utf8_;          // a character's UTF-8 bytes read so far
  std::size_t utf8Length_ = 0;
  bool afterCarriageReturn_ = false;  // a line feed right after CR is the same line end
  bool paste_ = false;                // inside a bracketed paste
  std::size_t pastedBytes_ = 0;       // of the paste so far
  int cursorReports_ = 0;             // cursor-position requests not yet answered
  bool escInRead_ = false;            // an Esc began a sequence in this read
  bool altEsc_ = false;               // an Esc held: Alt for the cursor key after it
};

}  // namespace appgen
