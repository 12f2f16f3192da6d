#include "hosts/web/screen_reading.h"

#include <algorithm>
#include <array>
#include <string>

#include "hosts/plain/plain_text.h"
#include "hosts/plain/screen_reading.h"
#include "pc/cp437.h"

namespace appgen {

namespace {

// Rows of the program's screens the reading says more of.
constexpr std::size_t kHighlightRow = 14;  // the menu's middle item
constexpr std::size_t kPromptRow = 1;      // the form's question
constexpr std::size_t kAnswerRow = 3;      // the form's answer, and the row it wraps onto
constexpr std::size_t kProgressRow = 5;    // the form's progress bar, told as the question's number
// The exit screen's two running lines: their text is read once, whole, by the host.
constexpr std::size_t kMarqueeTop = 11;
constexpr std::size_t kMarqueeBottom = 21;

// Code page 437's shading, line-drawing and block glyphs (B0h-DFh) and its bullets and
// small square draw; they say nothing in words.
bool IsDrawing(std::uint8_t c) {
  return (c >= 0xB0 && c <= 0xDF) || c == 0xF9 || c == 0xFA || c == 0xFE || c < 0x20;
}

bool IsWordCharacter(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0x80 && c <= 0xA5);  // accented letters
}

// Whether the row's letters stand on a coloured (not black) background.
bool OnBar(const Adapter& adapter, int row) {
  bool any = false;
  for (int column = 0; column < 80; ++column) {
    if (!IsWordCharacter(adapter.CharAt(column, row))) continue;
    if ((adapter.AttrAt(column, row) & 0x70) == 0) return false;
    any = true;
  }
  return any;
}

}  // namespace

std::string RowText(const Adapter& adapter, int row) {
  std::string cells;
  for (int column = 0; column < 80; ++column) {
    const std::uint8_t c = adapter.CharAt(column, row);
    cells += IsDrawing(c) ? ' ' : static_cast<char>(c);
  }
  std::string text;
  bool words = false;
  bool blank = false;
  for (const char cell : JoinSpacedLetters(cells)) {
    const auto c = static_cast<std::uint8_t>(cell);
    if (c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !text.empty()) text += ' ';
    blank = false;
    AppendUtf8(text, kCp437Glyphs[c]);
    words = words || IsWordCharacter(c);
  }
  return words ? text : std::string();
}

std::vector<std::string> ScreenReading::Update(const Adapter& adapter, bool polling) {
  if (adapter.IsGraphicsMode()) {
    Reset();
    return {};
  }
  const int rows = adapter.Rows();
  std::vector<std::string> now(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) now[static_cast<std::size_t>(row)] = RowText(adapter, row);
  std::vector<bool> changed(now.size());
  std::vector<std::string> read;
  const int cursorRow = adapter.CursorVisible() ? adapter.CursorRow() : -1;
  // What the program's screen is, where it says more than its rows.
  const PlainScreen screen = Recognise(adapter, polling);
  if (screen == PlainScreen::Menu && menuItems_.empty()) {
    const std::array<std::string, 3> items = ReadMenu(adapter);
    menuItems_.assign(items.begin(), items.end());
  }
  for (std::size_t row = 0; row < now.size(); ++row) {
    const std::string& text = now[row];
    const bool wasThere = row < rows_.size() && rows_[row] == text;
    changed[row] = !wasThere;
    if (text.empty() || wasThere) continue;
    if (polling && lastPolling_ && row < changed_.size() && changed_[row]) continue;
    const bool isNew = std::find(rows_.begin(), rows_.end(), text) == rows_.end();
    if (screen == PlainScreen::Question && (row == kAnswerRow || row == kAnswerRow + 1 || row == kProgressRow)) continue;
    if (screen == PlainScreen::Marquee && (row == kMarqueeTop || row == kMarqueeBottom)) continue;
    if (!(isNew || static_cast<int>(row) == cursorRow || OnBar(adapter, static_cast<int>(row)))) continue;
    if (screen == PlainScreen::Question && row == kPromptRow) {
      const Question question = ReadQuestion(adapter);
      std::string label = question.label;
      if (label.ends_with(':')) label.pop_back();
      read.push_back("Question " + std::to_string(question.number) + " of " + std::to_string(kQuestions) +
                     ", " + label);
    } else if (screen == PlainScreen::Menu && row == kHighlightRow) {
      const std::string item = ReadMenu(adapter)[1];
      const auto at = std::find(menuItems_.begin(), menuItems_.end(), item);
      read.push_back(at == menuItems_.end() ? text
                                            : item + ", selected, " + std::to_string(at - menuItems_.begin() + 1) + " of " +
                                                  std::to_string(menuItems_.size()));
    } else {
      read.push_back(text);
    }
  }
  rows_ = std::move(now);
  changed_ = std::move(changed);
  lastPolling_ = polling;
  return read;
}

}  // namespace appgen
