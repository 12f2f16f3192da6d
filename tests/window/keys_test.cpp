// Key presses in the window give what a US PC keyboard gives under int 16h AH=00h.

#include "hosts/window/keys.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <vector>

namespace appgen {
namespace {

using Action = KeyDown::Action;

// A key event as SDL reports it; the letter keys carry their US-layout letter unless told.
SDL_Keysym Keysym(SDL_Scancode scancode, Uint16 mod = KMOD_NONE, SDL_Keycode sym = SDLK_UNKNOWN) {
  // Zero-initialised, so unset fields such as the unicode member stay 0. SDL's keycodes for a to z
  // are consecutive lowercase ASCII, so a letter scancode gets its US letter by offset. Passing
  // sym overrides this, as the French-layout row does with scancode Q and sym a.
  SDL_Keysym keysym{};
  keysym.scancode = scancode;
  keysym.sym = sym;
  if (sym == SDLK_UNKNOWN && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    keysym.sym = SDLK_a + (scancode - SDL_SCANCODE_A);
  }
  keysym.mod = mod;
  return keysym;
}

struct KeyCase {
  const char* name;
  SDL_Keysym keysym;
  KeyDown expected;
};

// A word's high byte is the scan code and its low byte the character, so 0x1C0D is scan 0x1C with
// character 0x0D. The table sets swallowsText for keypad characters and Alt combinations.
constexpr KeyDown Gives(std::uint16_t word, bool swallowsText = false) {
  return KeyDown{
      Action::Key,
      KeyPress{static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)},
      swallowsText};
}
// Window actions carry no key, so their KeyPress stays zero.
constexpr KeyDown Does(Action action) {
  return KeyDown{action, {}, false};
}
// Value-initialised: the expected result for keys that produce nothing here, including printable
// keys, which come as text instead.
constexpr KeyDown kNothing{};

// Used for failure messages, printing the action as a number and the word as four hex digits.
std::string Describe(const KeyDown& down) {
  std::ostringstream out;
  out << "action " << static_cast<int>(down.action) << " word " << std::hex << std::setw(4)
      << std::setfill('0') << down.key.Word() << (down.swallowsText ? " swallows text" : "");
  return out.str();
}

// The num variable stands for Num Lock being on. Shift inverts Num Lock on the keypad: Shift with
// KP8 and Num Lock on gives plain Up, and Shift with KP2 and Num Lock off gives the digit. Ctrl
// with a letter gives the letter minus 0x60 (a to 0x01, m to 0x0D, z to 0x1A), taken from sym
// rather than the scancode. Right Alt counts as AltGr for typing, yet it still toggles full screen
// with Enter.
TEST(TranslateKeyDown, GivesThePcKeyboardsWords) {
  const Uint16 num = KMOD_NUM;
  const KeyCase cases[] = {
      {"Esc", Keysym(SDL_SCANCODE_ESCAPE), Gives(0x011B)},
      {"Enter", Keysym(SDL_SCANCODE_RETURN), Gives(0x1C0D)},
      {"Ctrl+Enter", Keysym(SDL_SCANCODE_RETURN, KMOD_LCTRL), Gives(0x1C0A)},
      {"keypad Enter", Keysym(SDL_SCANCODE_KP_ENTER, num), Gives(0x1C0D)},
      {"Backspace", Keysym(SDL_SCANCODE_BACKSPACE), Gives(0x0E08)},
      {"Ctrl+Backspace", Keysym(SDL_SCANCODE_BACKSPACE, KMOD_RCTRL), Gives(0x0E7F)},
      {"Tab", Keysym(SDL_SCANCODE_TAB), Gives(0x0F09)},
      {"Shift+Tab", Keysym(SDL_SCANCODE_TAB, KMOD_LSHIFT), Gives(0x0F00)},
      {"Up", Keysym(SDL_SCANCODE_UP), Gives(0x4800)},
      {"Down", Keysym(SDL_SCANCODE_DOWN, num), Gives(0x5000)},
      {"Left", Keysym(SDL_SCANCODE_LEFT), Gives(0x4B00)},
      {"Right", Keysym(SDL_SCANCODE_RIGHT), Gives(0x4D00)},
      {"Home", Keysym(SDL_SCANCODE_HOME), Gives(0x4700)},
      {"End", Keysym(SDL_SCANCODE_END), Gives(0x4F00)},
      {"PgUp", Keysym(SDL_SCANCODE_PAGEUP), Gives(0x4900)},
      {"PgDn", Keysym(SDL_SCANCODE_PAGEDOWN), Gives(0x5100)},
      {"Ins", Keysym(SDL_SCANCODE_INSERT), Gives(0x5200)},
      {"Del", Keysym(SDL_SCANCODE_DELETE), Gives(0x5300)},
      {"Ctrl+Left", Keysym(SDL_SCANCODE_LEFT, KMOD_LCTRL), Gives(0x7300)},
      {"Ctrl+PgDn", Keysym(SDL_SCANCODE_PAGEDOWN, KMOD_LCTRL), Gives(0x7600)},
      {"Ctrl+Up (no code here)", Keysym(SDL_SCANCODE_UP, KMOD_LCTRL), kNothing},
      {"F1", Keysym(SDL_SCANCODE_F1), Gives(0x3B00)},
      {"F10", Keysym(SDL_SCANCODE_F10), Gives(0x4400)},
      {"Shift+F1", Keysym(SDL_SCANCODE_F1, KMOD_LSHIFT), Gives(0x5400)},
      {"Ctrl+F10", Keysym(SDL_SCANCODE_F10, KMOD_LCTRL), Gives(0x6700)},
      {"Alt+F2", Keysym(SDL_SCANCODE_F2, KMOD_LALT), Gives(0x6900)},
      {"F11 (no code here)", Keysym(SDL_SCANCODE_F11), kNothing},
      // The keypad: 8 and 2 are Up and Down whatever Num Lock says, with the digit when on.
      {"keypad 8, Num Lock off", Keysym(SDL_SCANCODE_KP_8), Gives(0x4800)},
      {"keypad 8, Num Lock on", Keysym(SDL_SCANCODE_KP_8, num), Gives(0x4838, true)},
      {"keypad 2, Num Lock off", Keysym(SDL_SCANCODE_KP_2), Gives(0x5000)},
      {"keypad 2, Num Lock on", Keysym(SDL_SCANCODE_KP_2, num), Gives(0x5032, true)},
      {"Shift+keypad 8, Num Lock on", Keysym(SDL_SCANCODE_KP_8, num | KMOD_LSHIFT), Gives(0x4800)},
      {"Shift+keypad 2, Num Lock off", Keysym(SDL_SCANCODE_KP_2, KMOD_RSHIFT), Gives(0x5032, true)},
      {"keypad 7, Num Lock off", Keysym(SDL_SCANCODE_KP_7), Gives(0x4700)},
      {"keypad 0, Num Lock on", Keysym(SDL_SCANCODE_KP_0, num), Gives(0x5230, true)},
      {"keypad 5, Num Lock off", Keysym(SDL_SCANCODE_KP_5), kNothing},
      {"keypad period, Num Lock off", Keysym(SDL_SCANCODE_KP_PERIOD), Gives(0x5300)},
      {"keypad period, Num Lock on", Keysym(SDL_SCANCODE_KP_PERIOD, num), Gives(0x532E, true)},
      {"keypad minus", Keysym(SDL_SCANCODE_KP_MINUS), Gives(0x4A2D, true)},
      {"keypad plus", Keysym(SDL_SCANCODE_KP_PLUS, num), Gives(0x4E2B, true)},
      // Ctrl gives control characters, by the letter the layout puts on the key.
      {"Ctrl+A", Keysym(SDL_SCANCODE_A, KMOD_LCTRL), Gives(0x1E01)},
      {"Ctrl+M", Keysym(SDL_SCANCODE_M, KMOD_LCTRL), Gives(0x320D)},
      {"Ctrl+Z", Keysym(SDL_SCANCODE_Z, KMOD_RCTRL), Gives(0x2C1A)},
      {"Ctrl+A on a French layout", Keysym(SDL_SCANCODE_Q, KMOD_LCTRL, SDLK_a), Gives(0x1E01)},
      {"Ctrl+[", Keysym(SDL_SCANCODE_LEFTBRACKET, KMOD_LCTRL), Gives(0x1A1B)},
      {"Ctrl+C is a key, not Break", Keysym(SDL_SCANCODE_C, KMOD_LCTRL), Gives(0x2E03)},
      // Alt gives the key's scan code alone; AltGr types text instead.
      {"Alt+A", Keysym(SDL_SCANCODE_A, KMOD_LALT), Gives(0x1E00, true)},
      {"Alt+1", Keysym(SDL_SCANCODE_1, KMOD_LALT), Gives(0x7800, true)},
      {"Alt+0", Keysym(SDL_SCANCODE_0, KMOD_LALT), Gives(0x8100, true)},
      {"AltGr+Q", Keysym(SDL_SCANCODE_Q, KMOD_RALT), kNothing},
      // Printable characters arrive as text, not as key presses.
      {"A", Keysym(SDL_SCANCODE_A), kNothing},
      {"Shift+1", Keysym(SDL_SCANCODE_1, KMOD_LSHIFT), kNothing},
      {"Space", Keysym(SDL_SCANCODE_SPACE), kNothing},
      // The window's own keys.
      {"Ctrl+Pause", Keysym(SDL_SCANCODE_PAUSE, KMOD_LCTRL), Does(Action::CtrlBreak)},
      {"Ctrl+Scroll Lock", Keysym(SDL_SCANCODE_SCROLLLOCK, KMOD_RCTRL), Does(Action::CtrlBreak)},
      {"Pause alone", Keysym(SDL_SCANCODE_PAUSE), kNothing},
      {"Ctrl+V", Keysym(SDL_SCANCODE_V, KMOD_LCTRL), Does(Action::Paste)},
      {"Shift+Insert", Keysym(SDL_SCANCODE_INSERT, KMOD_LSHIFT), Does(Action::Paste)},
      {"Alt+Enter", Keysym(SDL_SCANCODE_RETURN, KMOD_LALT), Does(Action::ToggleFullScreen)},
      {"AltGr+Enter", Keysym(SDL_SCANCODE_RETURN, KMOD_RALT), Does(Action::ToggleFullScreen)},
  };
  // Every row is checked even after a failure, each one named in the message.
  for (const KeyCase& c : cases) {
    const KeyDown got = TranslateKeyDown(c.keysym);
    EXPECT_EQ(got, c.expected) << c.name << ": got " << Describe(got) << ", expected "
                               << Describe(c.expected);
  }
}

// Flattens the presses to their words, so whole sequences compare in one expectation.
std::vector<std::uint16_t> Words(std::string_view utf8) {
  std::vector<std::uint16_t> words;
  for (const KeyPress key : KeysForText(utf8)) words.push_back(key.Word());
  return words;
}

// Shifted characters keep the scan code of their key: 'H' is 0x23 with 0x48, and '?' shares 0x35
// with '/'. The string is split after "\x01" because a hex escape would otherwise swallow the 'b'
// that follows.
TEST(KeysForText, TypesEachCharacterWithItsUsScanCode) {
  EXPECT_EQ(Words("Hi 7?"), (std::vector<std::uint16_t>{0x2348, 0x1769, 0x3920, 0x0837, 0x353F}));
  // Characters beyond ASCII that code page 437 has come without a scan code.
  EXPECT_EQ(Words("é£ß"), (std::vector<std::uint16_t>{0x0082, 0x009C, 0x00E1}));
  // What code page 437 lacks, and control characters, are left out.
  EXPECT_EQ(Words("a\U0001F600\x01"
                  "b"),
            (std::vector<std::uint16_t>{0x1E61, 0x3062}));
}

// A CR LF pair is one Enter, while a lone LF or a lone CR is one each, so two CR LF pairs give two
// Enters, not four. A tab gives the Tab key's word 0x0F09.
TEST(KeysForText, TurnsLineEndsIntoEnterAndTabsIntoTab) {
  EXPECT_EQ(Words("a\r\nb\nc\rd\te"),
            (std::vector<std::uint16_t>{0x1E61, 0x1C0D, 0x3062, 0x1C0D, 0x2E63, 0x1C0D, 0x2064,
                                        0x0F09, 0x1265}));
  EXPECT_EQ(Words("\r\n\r\n"), (std::vector<std::uint16_t>{0x1C0D, 0x1C0D}));
}

}  // namespace
}  // namespace appgen
