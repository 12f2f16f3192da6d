/*
 * Checks the keyboard buffer, the named-key and character layouts, and the code page 437 and UTF-8
 * conversions. Keys are compared as BIOS words, with the scan code in the high byte and the
 * character in the low byte.
 */
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include "pc/cp437.h"
#include "pc/keyboard_layout.h"

namespace appgen {
namespace {

TEST(Keyboard, BufferHoldsFifteenKeysAndDropsTheSixteenth) {
  Keyboard keyboard;
  // Fifteen presses fit; the sixteenth is refused and not stored, and Take returns the oldest key
  // first.
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keyboard.Press({0x1E, 'a'}));
  EXPECT_FALSE(keyboard.Press({0x30, 'b'}));
  EXPECT_EQ(keyboard.Count(), 15u);
  EXPECT_EQ(keyboard.Take()->character, 'a');
}

TEST(Keyboard, CtrlBreakRaisesTheFlagAndQueuesAnEmptyKey) {
  Keyboard keyboard;
  // Ctrl+Break raises its flag and also queues a key whose word is zero.
  keyboard.PressCtrlBreak();
  EXPECT_TRUE(keyboard.BreakPending());
  EXPECT_EQ(keyboard.Take()->Word(), 0x0000);
}

TEST(KeyboardLayout, NamedKeysGiveTheBiosWords) {
  // Ctrl+M shares character 0x0D with Enter but carries the M key's scan code 0x32. Arrow and
  // function keys have character 0, and KP8 pairs Up's scan code with the character '8'.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"Esc", 0x011B},   {"Enter", 0x1C0D},     {"Ctrl+M", 0x320D}, {"Up", 0x4800},
      {"Down", 0x5000},  {"Home", 0x4700},      {"End", 0x4F00},    {"PgUp", 0x4900},
      {"PgDn", 0x5100},  {"Backspace", 0x0E08}, {"Tab", 0x0F09},    {"Space", 0x3920},
      {"F1", 0x3B00},    {"F10", 0x4400},       {"KP8", 0x4838},    {"KP2", 0x5032},
      {"a", 0x1E61},     {"A", 0x1E41},         {"1", 0x0231},      {"0", 0x0B30},
      {"Ctrl+C", 0x2E03}, {"Left", 0x4B00},     {"Right", 0x4D00},  {"Shift+Tab", 0x0F00},
  };
  for (const auto& [name, word] : cases) {
    const auto key = KeyByName(name);
    ASSERT_TRUE(key.has_value()) << name;
    EXPECT_EQ(key->Word(), word) << name;
  }
  // Names must match exactly. A misspelling, a bare prefix, an unsupported combination, an empty
  // string and two letters are all refused.
  for (const char* unknown : {"F11", "Enterr", "KP", "Ctrl+1", "", "ab"}) {
    EXPECT_FALSE(KeyByName(unknown).has_value()) << unknown;
  }
  EXPECT_TRUE(IsCtrlBreakName("Ctrl+Break"));
}

TEST(KeyboardLayout, TypedCharactersUseUsLayoutScanCodes) {
  EXPECT_EQ(KeyForCharacter('@').Word(), 0x0340);
  EXPECT_EQ(KeyForCharacter('-').Word(), 0x0C2D);
  EXPECT_EQ(KeyForCharacter(' ').Word(), 0x3920);
  EXPECT_EQ(KeyForCharacter('z').Word(), 0x2C7A);
  // A character that has no key of its own gets scan code 0.
  EXPECT_EQ(KeyForCharacter(0x82).Word(), 0x0082);  // no key of its own on a US keyboard
}

TEST(Cp437, EveryUpperGlyphMapsBackToItsCode) {
  // Every code from 0x80 to 0xFF must map back from its own glyph, so no glyph in that half of the
  // table repeats.
  for (int code = 0x80; code < 0x100; ++code) {
    EXPECT_EQ(UnicodeToCp437(kCp437Glyphs[static_cast<std::size_t>(code)]), code) << code;
  }
  EXPECT_EQ(UnicodeToCp437(U'é'), 0x82);
  EXPECT_EQ(UnicodeToCp437(U'ü'), 0x81);
  EXPECT_EQ(UnicodeToCp437(U'ñ'), 0xA4);
  EXPECT_EQ(UnicodeToCp437(U'£'), 0x9C);
  // Characters outside the table, control characters among them, give no value.
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
  EXPECT_FALSE(UnicodeToCp437(U'\n').has_value());
}

TEST(Cp437, Utf8RoundTripsAndRejectsBrokenSequences) {
  std::string text;
  for (char32_t c : {U'a', U'é', U'─', U'😀'}) AppendUtf8(text, c);
  // NextUtf8 moves pos past each sequence of one to four bytes. A truncated sequence gives U+FFFD
  // and still consumes its byte, so reading ends.
  std::size_t pos = 0;
  EXPECT_EQ(NextUtf8(text, pos), U'a');
  EXPECT_EQ(NextUtf8(text, pos), U'é');
  EXPECT_EQ(NextUtf8(text, pos), U'─');
  EXPECT_EQ(NextUtf8(text, pos), U'😀');
  EXPECT_EQ(pos, text.size());
  const std::string broken = "\xC3";
  pos = 0;
  EXPECT_EQ(NextUtf8(broken, pos), 0xFFFDu);
  EXPECT_EQ(pos, broken.size());
}

}  // namespace
}  // namespace appgen
