#pragma once
// An 80-column text screen in memory for the screen tests: cells of character and
// attribute, 160 bytes a row, addressed 1-based as the artwork is laid out.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace appgen::testing {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// A cell no image writes: shows where a decoder left the screen alone.
inline constexpr Cell kMarker{0xF7, 0x5A};

class TextScreen {
 public:
  static constexpr int kColumns = 80;

  explicit TextScreen(int rows, Cell fill = kMarker) : rows_(rows), bytes_(Size(rows)) {
    for (std::size_t i = 0; i < bytes_.size(); i += 2) {
      bytes_[i] = fill.character;
      bytes_[i + 1] = fill.attribute;
    }
  }
  explicit TextScreen(std::vector<std::uint8_t> bytes)
      : rows_(static_cast<int>(bytes.size() / 160)), bytes_(std::move(bytes)) {}

  int rows() const { return rows_; }
  std::span<std::uint8_t> bytes() { return bytes_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  Cell At(int row, int column) const {
    const std::size_t at = Offset(row, column);
    return {bytes_[at], bytes_[at + 1]};
  }
  void Put(int row, int column, Cell cell) {
    const std::size_t at = Offset(row, column);
    bytes_[at] = cell.character;
    bytes_[at + 1] = cell.attribute;
  }
  std::span<const std::uint8_t> Row(int row) const {
    return std::span<const std::uint8_t>(bytes_).subspan(Offset(row, 1), 160);
  }
  // The characters of `length` cells from (row, column).
  std::string Text(int row, int column, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(At(row, column + i).character);
    return text;
  }

  bool operator==(const TextScreen&) const = default;

  // For test failures: each row's characters, then its attributes in hexadecimal.
  friend void PrintTo(const TextScreen& screen, std::ostream* out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int row = 1; row <= screen.rows(); ++row) {
      std::string characters;
      std::string attributes;
      for (int column = 1; column <= kColumns; ++column) {
        const Cell cell = screen.At(row, column);
        characters += (cell.character >= 0x20 && cell.character < 0x7F)
                          ? static_cast<char>(cell.character)
                          : '.';
        attributes += kHex[cell.attribute >> 4];
        attributes += kHex[cell.attribute & 0x0F];
      }
      *out << "\n" << row << ": " << characters << "\n" << row << ": " << attributes;
    }
  }

 private:
  static std::size_t Size(int rows) { return static_cast<std::size_t>(rows) * 160; }
  static std::size_t Offset(int row, int column) {
    return static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
  }

  int rows_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace appgen::testing

namespace appgen::testing {

// What decoding a crunched `art` over `base` must leave: every cell of the art except
// the blanks that end a row (spaces and NULs on black, which the cruncher leaves out),
// and the base everywhere else.
inline TextScreen ExpectedAfterDecoding(const TextScreen& art, const TextScreen& base) {
  TextScreen expected = base;
  for (int row = 1; row <= art.rows(); ++row) {
    int written = TextScreen::kColumns;
    while (written > 0) {
      const Cell cell = art.At(row, written);
      const bool blank = cell.character == ' ' || cell.character == 0;
      if (!blank || (cell.attribute & 0x70) != 0) break;
      --written;
    }
    for (int column = 1; column <= written; ++column)
      expected.Put(row, column, art.At(row, column));
  }
  return expected;
}

}  // namespace appgen::testing
