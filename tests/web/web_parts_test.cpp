// The web front-end's parts that need no browser: the page's keys give what the window
// gives for the same physical key, the picture's size on the page, and what a screen
// reader is told of the text screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/web/page_keys.h"
#include "hosts/web/page_layout.h"
#include "hosts/web/page_touch.h"
#include "hosts/web/screen_reading.h"
#include "hosts/window/keys.h"
#include "pc/keyboard_layout.h"

namespace appgen {
namespace {

// One physical key as the browser names it (KeyboardEvent.code) and as SDL does, with
// what the browser reports as the key's `key` without modifiers.
struct PhysicalKey {
  const char* code;
  SDL_Scancode scancode;
  const char* key;
};

constexpr PhysicalKey kKeys[] = {
    {"Escape", SDL_SCANCODE_ESCAPE, "Escape"},      {"Enter", SDL_SCANCODE_RETURN, "Enter"},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER, "Enter"}, {"Backspace", SDL_SCANCODE_BACKSPACE, "Backspace"},
    {"ArrowUp", SDL_SCANCODE_UP, "ArrowUp"},        {"ArrowDown", SDL_SCANCODE_DOWN, "ArrowDown"},
    {"ArrowLeft", SDL_SCANCODE_LEFT, "ArrowLeft"},  {"ArrowRight", SDL_SCANCODE_RIGHT, "ArrowRight"},
    {"Home", SDL_SCANCODE_HOME, "Home"},            {"End", SDL_SCANCODE_END, "End"},
    {"PageUp", SDL_SCANCODE_PAGEUP, "PageUp"},      {"PageDown", SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {"Insert", SDL_SCANCODE_INSERT, "Insert"},      {"Delete", SDL_SCANCODE_DELETE, "Delete"},
    {"Numpad1", SDL_SCANCODE_KP_1, "1"},            {"Numpad2", SDL_SCANCODE_KP_2, "2"},
    {"Numpad5", SDL_SCANCODE_KP_5, "5"},            {"Numpad8", SDL_SCANCODE_KP_8, "8"},
    {"Numpad9", SDL_SCANCODE_KP_9, "9"},            {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD, "."},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS, "+"},       {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE, "/"},
    {"F1", SDL_SCANCODE_F1, "F1"},                  {"F10", SDL_SCANCODE_F10, "F10"},
    {"KeyA", SDL_SCANCODE_A, "a"},                  {"KeyM", SDL_SCANCODE_M, "m"},
    {"KeyZ", SDL_SCANCODE_Z, "z"},                  {"Digit1", SDL_SCANCODE_1, "1"},
    {"Digit0", SDL_SCANCODE_0, "0"},                {"Digit2", SDL_SCANCODE_2, "2"},
    {"Digit6", SDL_SCANCODE_6, "6"},                {"Minus", SDL_SCANCODE_MINUS, "-"},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET, "["}, {"Backslash", SDL_SCANCODE_BACKSLASH, "\\"},
    {"Space", SDL_SCANCODE_SPACE, " "},
};

struct ModifierCase {
  const char* name;
  PageModifiers page;
  Uint16 sdl;
};

constexpr ModifierCase kModifiers[] = {
    {"plain", {}, KMOD_NONE},
    {"Num Lock", {false, false, false, true}, KMOD_NUM},
    {"Shift", {true, false, false, false}, KMOD_LSHIFT},
    {"Shift, Num Lock", {true, false, false, true}, KMOD_LSHIFT | KMOD_NUM},
    {"Ctrl", {false, true, false, false}, KMOD_LCTRL},
    {"Alt", {false, false, true, false}, KMOD_LALT},
};

// What the window gives for a key: the key press itself, or the text SDL reports after
// it (a printable key), as keys.
std::vector<KeyPress> WindowKeys(const PhysicalKey& key, Uint16 mod, KeyDown::Action& action) {
  SDL_Keysym keysym{};
  keysym.scancode = key.scancode;
  keysym.sym = key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z
                   ? static_cast<SDL_Keycode>(SDLK_a + (key.scancode - SDL_SCANCODE_A))
                   : SDLK_UNKNOWN;
  keysym.mod = mod;
  const KeyDown down = TranslateKeyDown(keysym);
  action = down.action;
  if (down.action == KeyDown::Action::Key) return {down.key};
  // No key press: SDL reports the printable keys' text, as typed without Ctrl or Alt.
  // (The keypad's text comes only with Num Lock, and then the window takes the key.)
  const bool typesText = (mod & (KMOD_CTRL | KMOD_ALT)) == 0 && std::string(key.key).size() == 1 &&
                         !std::string(key.code).starts_with("Numpad");
  if (down.action == KeyDown::Action::None && typesText) {
    std::string text = key.key;
    if (mod & KMOD_SHIFT) {
      // The US layout's shifted characters of the keys in the table.
      const std::string plain = "abmz1026-[\\ ", shifted = "ABMZ!)@^_{| ";
      if (const auto at = plain.find(text[0]); at != std::string::npos) text = shifted.substr(at, 1);
    }
    return KeysForText(text);
  }
  return {};
}

TEST(PageKeys, GiveWhatTheWindowGivesForTheSamePhysicalKey) {
  for (const PhysicalKey& key : kKeys) {
    for (const ModifierCase& modifiers : kModifiers) {
      SCOPED_TRACE(std::string(key.code) + " " + modifiers.name);
      KeyDown::Action windowAction{};
      const std::vector<KeyPress> window = WindowKeys(key, modifiers.sdl, windowAction);
      // The browser's `key`: the keypad's digits only with Num Lock on (Shift turns it
      // around), shifted characters with Shift.
      std::string pageKey = key.key;
      const bool keypadDigit = std::string(key.code).starts_with("Numpad") && pageKey.size() == 1 &&
                               ((pageKey[0] >= '0' && pageKey[0] <= '9') || pageKey[0] == '.');
      if (keypadDigit && modifiers.page.numLock == modifiers.page.shift) pageKey = "Unidentified";
      if (modifiers.page.shift && !keypadDigit && pageKey.size() == 1) {
        const std::string plain = "abmz1026-[\\ ", shifted = "ABMZ!)@^_{| ";
        if (const auto at = plain.find(pageKey[0]); at != std::string::npos) pageKey = shifted.substr(at, 1);
      }
      const PageKeyDown page = TranslatePageKey(key.code, pageKey, modifiers.page);
      if (windowAction == KeyDown::Action::ToggleFullScreen) {
        // The page's glue makes the screen full and never passes the key on.
        EXPECT_EQ(page.action, PageKeyDown::Action::None);
        continue;
      }
      if (windowAction == KeyDown::Action::CtrlBreak) {
        EXPECT_EQ(page.action, PageKeyDown::Action::CtrlBreak);
        continue;
      }
      ASSERT_EQ(page.keys.size(), window.size());
      for (std::size_t i = 0; i < window.size(); ++i) EXPECT_EQ(page.keys[i].Word(), window[i].Word()) << i;
    }
  }
}

TEST(PageKeys, PasteBreakAndTypedCharactersOfCodePage437) {
  EXPECT_EQ(TranslatePageKey("KeyV", "v", {false, true, false, false}).action, PageKeyDown::Action::Paste);
  EXPECT_EQ(TranslatePageKey("Insert", "Insert", {true, false, false, false}).action, PageKeyDown::Action::Paste);
  EXPECT_EQ(TranslatePageKey("Pause", "Cancel", {false, true, false, false}).action, PageKeyDown::Action::CtrlBreak);
  EXPECT_EQ(TranslatePageKey("Pause", "Pause", {}).action, PageKeyDown::Action::None);
  // A character of another layout that code page 437 has: its code, scan code 0.
  const PageKeyDown accented = TranslatePageKey("Quote", "\xC3\xA9", {});
  ASSERT_EQ(accented.keys.size(), 1U);
  EXPECT_EQ(accented.keys[0].Word(), 0x0082);
  // AltGr (Ctrl+Alt) types its character too; one that code page 437 lacks gives nothing.
  EXPECT_EQ(TranslatePageKey("KeyQ", "@", {false, true, true, false}).keys.size(), 1U);
  EXPECT_EQ(TranslatePageKey("KeyE", "\xE2\x82\xAC", {false, true, true, false}).action, PageKeyDown::Action::None);
  // Pasted text: line ends are Enter, other control characters are left out.
  const std::vector<KeyPress> pasted = KeysForText("a\r\nb\x01\n");
  ASSERT_EQ(pasted.size(), 4U);
  EXPECT_EQ(pasted[1].Word(), 0x1C0D);
  EXPECT_EQ(pasted[3].Word(), 0x1C0D);
}

TEST(PictureSizeOnPage, TheLargestFourByThreeOrWholeLinesAtAQuarterLessAtMost) {
  struct Case {
    Size available;
    Size expected;
  };
  const Case cases[] = {
      {{1024, 768}, {1024, 768}},   // 1.92 pixels a picture line: one would lose half
      {{1024, 560}, {746, 559}},    // 1.4: one would lose 28%
      {{1024, 520}, {533, 400}},    // 1.3: one loses 23%
      {{1920, 1040}, {1066, 800}},  // 2.6: two
      {{1920, 1100}, {1466, 1099}}, // 2.75: two would lose 27%
      {{3840, 2160}, {2666, 2000}},
      {{2000, 1300}, {1600, 1200}},
      {{400, 300}, {400, 300}},     // under 400 lines: fills
      {{320, 900}, {320, 240}},
      {{0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.available.width) + "x" + std::to_string(c.available.height));
    EXPECT_EQ(PictureSizeOnPage(c.available), c.expected);
  }
}

class ScreenReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter.SetMode(VideoMode::Text80);
    adapter.SetCursorRegisters(0x20, 0);  // hidden
  }
  void Write(int row, std::string_view text, std::uint8_t attribute = 0x07, int column = 0) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      adapter.PutCell(column + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attribute);
    }
  }
  Adapter adapter;
  ScreenReading reading;
};

using Lines = std::vector<std::string>;

TEST_F(ScreenReadingTest, ReadsWordsOfANewScreenWithoutDrawingGlyphs) {
  Write(0, "\xDC\xDC\xDC\xDC\xDC\xDC");
  Write(1, "\xB0\xB0 the  network \xB0\xB2\xDB", 0x13);
  Write(3, "\xFE The Rookery BBS   (312) 555-0142 \xFA");
  Write(4, "\x82t\x82");
  EXPECT_EQ(reading.Update(adapter, false), (Lines{"the network", "The Rookery BBS (312) 555-0142", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(reading.Update(adapter, false), Lines{});
}

TEST_F(ScreenReadingTest, AMenuTurningReadsTheHighlightedItemOnlyWithItsPlace) {
  // The program's menu: 40 columns from column 19 of rows 13-15, the middle on grey.
  const auto menu = [&](const char* top, const char* middle, const char* bottom) {
    Write(13, top, 0x0F, 19);
    Write(14, middle, 0x7F, 19);
    Write(15, bottom, 0x0F, 19);
  };
  const char* fill = "          Fill Out Application          ";
  const char* rules = "       View Rules and Regulations       ";
  const char* bases = "           View Message Bases           ";
  menu(fill, rules, bases);
  EXPECT_EQ(reading.Update(adapter, false), (Lines{"Fill Out Application", "View Rules and Regulations, selected, 2 of 3",
                                                   "View Message Bases"}));
  menu(rules, bases, fill);
  EXPECT_EQ(reading.Update(adapter, false), Lines{"View Message Bases, selected, 3 of 3"});
  menu(bases, fill, rules);
  EXPECT_EQ(reading.Update(adapter, false), Lines{"Fill Out Application, selected, 1 of 3"});
}

TEST_F(ScreenReadingTest, AQuestionIsToldWithItsNumberAndItsAnswerIsNotReadAgainAtEachKey) {
  // The form: the progress cells in row 5 from column 30, two filled, between their
  // percentages (told by the question's number, not read as "0% 100%").
  Write(5, "0%", 0x07, 26);
  Write(5, "\xDB\xDB\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0", 0x04, 30);
  Write(5, "100%", 0x07, 51);
  Write(1, "Age:  ", 0x70);
  adapter.SetCursorRegisters(6, 7);
  adapter.SetCursorPosition(0, 3);
  EXPECT_EQ(reading.Update(adapter, false), Lines{"Question 3 of 20, Age"});
  Write(3, "4", 0x0F);
  adapter.SetCursorPosition(1, 3);
  EXPECT_EQ(reading.Update(adapter, false), Lines{});
  Write(3, "42", 0x0F);
  adapter.SetCursorPosition(2, 3);
  EXPECT_EQ(reading.Update(adapter, false), Lines{});
  // Every cell filled: the closing message over the last answer is read.
  Write(5, std::string(20, '\xDB'), 0x04, 30);
  Write(3, "Your Appication is being saved as 'NONUMBER.000'.", 0x0F);
  EXPECT_EQ(reading.Update(adapter, false), Lines{"Your Appication is being saved as 'NONUMBER.000'."});
}

TEST_F(ScreenReadingTest, LettersSpacedOutAreReadAsAWord) {
  Write(2, "        \xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
  Write(3, "               C O R V O N E T");
  Write(4, "     C O R V O N E T   E C H O   L I S T");
  EXPECT_EQ(reading.Update(adapter, false), (Lines{"CORVONET", "CORVONET ECHO LIST"}));
}

TEST_F(ScreenReadingTest, ScrollingReadsOnlyLinesNewToTheScreen) {
  for (int row = 0; row < 5; ++row) Write(row, "line " + std::to_string(row));
  reading.Update(adapter, false);
  for (int row = 0; row < 5; ++row) Write(row, "line " + std::to_string(row + 1));
  EXPECT_EQ(reading.Update(adapter, false), Lines{"line 5"});
}

TEST_F(ScreenReadingTest, TextThatKeepsMovingWhileTheProgramPollsIsReadOnce) {
  Write(12, "CorvoNet, the mail network");
  Write(15, "Call these boards");
  EXPECT_EQ(reading.Update(adapter, true), (Lines{"CorvoNet, the mail network", "Call these boards"}));
  Write(12, "orvoNet, the mail network ");
  EXPECT_EQ(reading.Update(adapter, true), Lines{});
  Write(12, "rvoNet, the mail network C");
  EXPECT_EQ(reading.Update(adapter, true), Lines{});
  // A key read afterwards reads a change again.
  Write(12, "Bye                       ");
  EXPECT_EQ(reading.Update(adapter, false), Lines{"Bye"});
}

TEST_F(ScreenReadingTest, TheExitScreensRunningLinesAreLeftToTheHostWhileTheNotesBetweenThemAreRead) {
  // The running lines on rows 11 and 21 (black on grey), the same character entering at
  // the right of the upper and the left of the lower.
  const std::string upper = std::string(79, ' ') + "T";
  const std::string lower = "T" + std::string(79, ' ');
  Write(11, upper, 0x70);
  Write(21, lower, 0x70);
  Write(14, "Call The Following Boards For More Info:");
  EXPECT_EQ(reading.Update(adapter, true), Lines{"Call The Following Boards For More Info:"});
  Write(11, std::string(78, ' ') + "Th", 0x70);
  Write(21, "hT" + std::string(78, ' '), 0x70);
  EXPECT_EQ(reading.Update(adapter, true), Lines{});
}

TEST_F(ScreenReadingTest, TheGraphicsModeHasNothingAndTheNextTextScreenIsReadWhole) {
  Write(2, "Menu");
  EXPECT_EQ(reading.Update(adapter, false), Lines{"Menu"});
  adapter.SetMode(VideoMode::Graphics256);
  EXPECT_EQ(reading.Update(adapter, false), Lines{});
  adapter.SetMode(VideoMode::Text80);
  Write(2, "Menu");
  EXPECT_EQ(reading.Update(adapter, false), Lines{"Menu"});
}

// A tap on the picture: the keys a PC would need. Over the items' words a tap falls on
// the row under the finger; the highlight answers also around its bar's ends, so that
// each item has room for a finger; far beside the menu or in the viewer a tap is no key.
TEST_F(ScreenReadingTest, ATapOnAMenuItemBringsItToTheMiddleAndOpensIt) {
  const std::string blank(40, ' ');
  Write(13, blank, 0x0F, 19);
  Write(14, blank, 0x7F, 19);
  Write(15, blank, 0x0F, 19);
  Write(13, "Fill Out Application", 0x0F, 29);
  Write(14, "View Rules and Regulations", 0x7F, 26);
  Write(15, "View Message Bases", 0x0F, 30);
  ASSERT_EQ(ProgramWaitOf(adapter, false), ProgramWait::Menu);
  using Keys = std::vector<KeyPress>;
  struct Case {
    double x, y;
    Keys keys;
  };
  const Case cases[] = {
      {0.5, 13.5 / 25, {keys::kUp, keys::kEnter}},
      {0.5, 14.5 / 25, {keys::kEnter}},
      {0.5, 15.5 / 25, {keys::kDown, keys::kEnter}},
      {25.05 / 80, 13.01 / 25, {keys::kUp, keys::kEnter}},    // the words' first column
      {53.95 / 80, 15.99 / 25, {keys::kDown, keys::kEnter}},  // their last
      // The items beside the highlight reach four rows further out, over their words.
      {0.5, 12.9 / 25, {keys::kUp, keys::kEnter}},
      {0.5, 9.01 / 25, {keys::kUp, keys::kEnter}},
      {0.5, 8.99 / 25, {}},
      {0.5, 16.1 / 25, {keys::kDown, keys::kEnter}},
      {0.5, 19.99 / 25, {keys::kDown, keys::kEnter}},
      {0.5, 20.01 / 25, {}},
      // The highlight has the bar's ends, two rows above and below it and eight columns
      // beyond the menu: beside the words on its neighbours' rows is the highlight.
      {24.95 / 80, 13.5 / 25, {keys::kEnter}},
      {54.05 / 80, 15.5 / 25, {keys::kEnter}},
      {11.05 / 80, 12.01 / 25, {keys::kEnter}},
      {66.95 / 80, 16.99 / 25, {keys::kEnter}},
      {10.95 / 80, 14.5 / 25, {}},
      {67.05 / 80, 14.5 / 25, {}},
      {20.0 / 80, 11.99 / 25, {}},
      {20.0 / 80, 17.01 / 25, {}},
      {24.95 / 80, 10.5 / 25, {}},
      {1.0, 14.5 / 25, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_EQ(KeysForTap(adapter, ProgramWait::Menu, c.x, c.y), c.keys);
  }
}

TEST_F(ScreenReadingTest, ATapIsAnyKeyWhereAnyKeyGoesOnAndNothingElsewhere) {
  adapter.SetMode(VideoMode::Graphics256);
  EXPECT_EQ(ProgramWaitOf(adapter, true), ProgramWait::Picture);
  EXPECT_EQ(KeysForTap(adapter, ProgramWait::Picture, 0.9, 0.1), (std::vector<KeyPress>{{0x39, ' '}}));
  EXPECT_EQ(KeysForTap(adapter, ProgramWait::AnyKey, 0.1, 0.9), (std::vector<KeyPress>{{0x39, ' '}}));
  for (const ProgramWait wait : {ProgramWait::Document, ProgramWait::Line, ProgramWait::Other})
    EXPECT_TRUE(KeysForTap(adapter, wait, 0.5, 0.58).empty());
}

// The form's answer row: the answer being typed until every progress cell is filled, then
// the closing message that any key leaves.
TEST_F(ScreenReadingTest, TheFormWaitsForALineUntilItsAnswersAreSaved) {
  for (int k = 0; k < 20; ++k) adapter.PutCell(30 + k, 5, k < 3 ? 0xDB : 0xB0, 0x04);
  Write(1, "Age:", 0x70);
  adapter.SetCursorRegisters(6, 7);
  adapter.SetCursorPosition(0, 3);
  EXPECT_EQ(ProgramWaitOf(adapter, false), ProgramWait::Line);
  Write(3, "42", 0x0F);
  adapter.SetCursorPosition(2, 3);
  EXPECT_EQ(ProgramWaitOf(adapter, false), ProgramWait::Line);
  for (int k = 0; k < 20; ++k) adapter.PutCell(30 + k, 5, 0xDB, 0x04);
  Write(3, "Your application is being saved as '456-7890.123'", 0x0F);
  EXPECT_EQ(ProgramWaitOf(adapter, false), ProgramWait::AnyKey);
  adapter.SetTextGeometry(50, 8);
  EXPECT_EQ(ProgramWaitOf(adapter, false), ProgramWait::Document);
}

}  // namespace
}  // namespace appgen
