#include "hosts/web/screen_reading.h"

#include <algorithm>

#include "pc/cp437.h"

namespace appgen {

namespace {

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
  std::string text;
  bool words = false;
  bool blank = false;
  for (int column = 0; column < 80; ++column) {
    const std::uint8_t c = adapter.CharAt(column, row);
    if (c == ' ' || IsDrawing(c)) {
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
  for (std::size_t row = 0; row < now.size(); ++row) {
    const std::string& text = now[row];
    const bool wasThere = row < rows_.size() && rows_[row] == text;
    changed[row] = !wasThere;
    if (text.empty() || wasThere) continue;
    if (polling && lastPolling_ && row < changed_.size() && changed_[row]) continue;
    const bool isNew = std::find(rows_.begin(), rows_.end(), text) == rows_.end();
    if (isNew || static_cast<int>(row) == cursorRow || OnBar(adapter, static_cast<int>(row))) {
      read.push_back(text);
    }
  }
  rows_ = std::move(now);
  changed_ = std::move(changed);
  lastPolling_ = polling;
  return read;
}

}  // namespace appgen
