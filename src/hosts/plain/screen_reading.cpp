/*
 * Works out which screen the emulated text display shows from fixed positions and colours, and
 * pulls its texts out as ASCII or as raw code page 437 rows. Row copies one row's characters
 * through the adapter's CharAt, and every reader builds on it. Most readers pass the bytes through
 * AsciiText and Tidy, while WordsOf keeps printable ASCII only. Recognise runs its tests in a
 * fixed order: graphics mode first, then the marquee check when the program only tests for a key,
 * then the row count, the menu colours and the progress cells. A caller picks the matching reader
 * once Recognise has named the screen.
 */
#include "hosts/plain/screen_reading.h"

#include <algorithm>
#include <cctype>

#include "hosts/plain/plain_text.h"
#include "pc/adapter.h"

namespace appgen {

namespace {

// Where the program's screens put things (0-based rows and columns).
constexpr int kMenuTop = 13;
constexpr int kMenuLeft = 19;
constexpr int kMenuWidth = 40;
constexpr int kTagLineRow = 9;
constexpr int kNameRow = 11;
constexpr int kDocumentTop = 17;
constexpr int kPromptRow = 1;
constexpr int kAnswerRow = 3;
constexpr int kProgressRow = 5;
constexpr int kProgressLeft = 30;
constexpr int kMarqueeTop = 11;
constexpr int kMarqueeBottom = 21;
constexpr std::uint8_t kMarqueeAttribute = 0x70;

constexpr std::uint8_t kFullBlock = 0xDB;
constexpr std::uint8_t kLightShade = 0xB0;
constexpr std::uint8_t kMiddleDot = 0xFA;

// Takes bits 4 to 6 of the attribute: 0x70 gives 7, and bit 7 is ignored, so 0xF0 also gives 7.
std::uint8_t Background(std::uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}

std::vector<std::uint8_t> Row(const Adapter& adapter, int row, int left = 0,
                              int width = Adapter::kColumns) {
  std::vector<std::uint8_t> cells;
  // CharAt takes the column first, then the row.
  for (int column = left; column < left + width; ++column)
    cells.push_back(adapter.CharAt(column, row));
  return cells;
}

// A row's ASCII characters only, the rest (artwork) taken as blanks, tidied.
std::string WordsOf(const Adapter& adapter, int row) {
  std::string text;
  for (const std::uint8_t c : Row(adapter, row))
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
  return Tidy(text);
}

// The menu band is three rows across the 40 columns from column 19: background 0, then 7 for the
// highlighted middle item, then 0 again, and the middle row must hold words.
bool IsMenu(const Adapter& adapter) {
  if (adapter.Rows() != 25) return false;
  for (int column = kMenuLeft; column < kMenuLeft + kMenuWidth; ++column) {
    if (Background(adapter.AttrAt(column, kMenuTop)) != 0 ||
        Background(adapter.AttrAt(column, kMenuTop + 1)) != 7 ||
        Background(adapter.AttrAt(column, kMenuTop + 2)) != 0)
      return false;
  }
  return !WordsOf(adapter, kMenuTop + 1).empty();
}

bool IsForm(const Adapter& adapter) {
  if (adapter.Rows() != 25) return false;
  // Each of the 20 cells from column 30 on row 5 must be either filled or light-shaded; any other
  // byte means the form is not on screen.
  for (int k = 0; k < kQuestions; ++k) {
    const std::uint8_t c = adapter.CharAt(kProgressLeft + k, kProgressRow);
    if (c != kFullBlock && c != kLightShade) return false;
  }
  return true;
}

}  // namespace

PlainScreen Recognise(const Adapter& adapter, bool keyTest) {
  if (adapter.IsGraphicsMode()) return PlainScreen::Picture;
  if (keyTest) {
    // While the program only tests for a key, just the exit screen is looked for: the outer cells
    // of both running lines must carry attribute 0x70 and show the same character.
    const bool running =
        adapter.AttrAt(Adapter::kColumns - 1, kMarqueeTop) == kMarqueeAttribute &&
        adapter.AttrAt(0, kMarqueeBottom) == kMarqueeAttribute &&
        adapter.CharAt(Adapter::kColumns - 1, kMarqueeTop) == adapter.CharAt(0, kMarqueeBottom);
    return running ? PlainScreen::Marquee : PlainScreen::Other;
  }
  // The row count is checked before the colour tests, which all require 25 rows.
  if (adapter.Rows() == 50) return PlainScreen::Document;
  if (IsMenu(adapter)) return PlainScreen::Menu;
  // With all 20 cells filled, ReadQuestion gives number 21, which is beyond kQuestions.
  if (IsForm(adapter)) {
    // The closing message comes once every progress cell is filled.
    return ReadQuestion(adapter).number > kQuestions ? PlainScreen::Saved : PlainScreen::Question;
  }
  return PlainScreen::Other;
}

std::array<std::string, 3> ReadMenu(const Adapter& adapter) {
  std::array<std::string, 3> items;
  for (int k = 0; k < 3; ++k)
    items[static_cast<std::size_t>(k)] =
        Tidy(AsciiText(Row(adapter, kMenuTop + k, kMenuLeft, kMenuWidth)));
  return items;
}

std::vector<std::string> ReadMainHeading(const Adapter& adapter) {
  std::vector<std::string> lines;
  // Empty rows are skipped, so the result holds zero, one or two lines.
  for (const int row : {kTagLineRow, kNameRow}) {
    std::string words = WordsOf(adapter, row);
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

std::vector<std::string> ReadDocumentWindow(const Adapter& adapter) {
  std::vector<std::string> lines;
  // Reads rows 17 to 45 of the 50-row screen.
  for (int row = kDocumentTop; row < kDocumentTop + kDocumentRows; ++row)
    lines.push_back(AsciiText(Row(adapter, row)));
  return lines;
}

std::vector<std::string> ReadDocumentCells(const Adapter& adapter) {
  std::vector<std::string> lines;
  for (int row = kDocumentTop; row < kDocumentTop + kDocumentRows; ++row) {
    const std::vector<std::uint8_t> cells = Row(adapter, row);
    std::string line(cells.begin(), cells.end());
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which empties the
    // line. Only ' ' is trimmed here, not NUL.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string ReadAnswer(const Adapter& adapter) {
  // A long answer wraps onto the next row.
  std::vector<std::uint8_t> cells = Row(adapter, kAnswerRow);
  // When the cursor is below the answer row, the answer is the whole row plus the next row up to
  // the cursor: the cursor at column 5 of row 4 gives 85 bytes.
  if (adapter.CursorRow() > kAnswerRow) {
    const std::vector<std::uint8_t> more = Row(adapter, kAnswerRow + 1, 0, adapter.CursorColumn());
    cells.insert(cells.end(), more.begin(), more.end());
  } else {
    // Otherwise the row is cut at the cursor; the min keeps a cursor at column 80 from asking for
    // more cells than the row holds.
    cells.resize(static_cast<std::size_t>(std::min(adapter.CursorColumn(), Adapter::kColumns)));
  }
  return std::string(cells.begin(), cells.end());
}

Question ReadQuestion(const Adapter& adapter) {
  Question question;
  question.label = Tidy(AsciiText(Row(adapter, kPromptRow)));
  for (int k = 0; k < kQuestions; ++k)
    question.number += adapter.CharAt(kProgressLeft + k, kProgressRow) == kFullBlock ? 1 : 0;
  return question;
}

std::string ReadSavedMessage(const Adapter& adapter) {
  return Tidy(AsciiText(Row(adapter, kAnswerRow)));
}

std::uint8_t MarqueeEntering(const Adapter& adapter) {
  return adapter.CharAt(Adapter::kColumns - 1, kMarqueeTop);
}

std::vector<std::string> ReadExitNotes(const Adapter& adapter) {
  std::vector<std::string> lines;
  for (int row = kMarqueeTop + 1; row < kMarqueeBottom; ++row) {
    std::vector<std::uint8_t> cells = Row(adapter, row);
    // Middle dots become blanks before the alphanumeric test, so a dotted row does not count as
    // text.
    std::replace(cells.begin(), cells.end(), kMiddleDot, std::uint8_t{' '});
    std::string line = AsciiText(cells);
    // Only rows with words on them: not the frame's lines.
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      lines.push_back(std::move(line));
  }
  std::size_t indent = std::string::npos;
  // Every kept line has an alphanumeric character, so find_first_not_of never gives npos here;
  // with indents of 4 and 6, both lines lose 4. With no lines, indent stays npos and nothing is
  // erased.
  for (const std::string& line : lines) indent = std::min(indent, line.find_first_not_of(' '));
  for (std::string& line : lines) line.erase(0, std::min(indent, line.size()));
  return lines;
}

std::vector<std::string> ReadAnyScreen(const Adapter& adapter) {
  std::vector<std::string> lines;
  // Rows() covers the 25-row and the 50-row screens alike.
  for (int row = 0; row < adapter.Rows(); ++row) {
    std::string words = WordsOf(adapter, row);
    if (!words.empty()) lines.push_back(std::move(words));
  }
  return lines;
}

}  // namespace appgen
