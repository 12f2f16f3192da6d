/*
 * Compresses a screen of two-byte cells (character, then attribute) into a byte stream of codes.
 * Each row is cut after its last cell that is not a droppable blank, then split into runs of
 * identical cells. Encoder emits only the parts of the attribute that changed, makes long or
 * control-character runs into run codes, and holds back new lines until something follows them.
 */
#include "crunch/encoder.h"

#include <algorithm>
#include <stdexcept>

#include "screens/crunch_codes.h"

namespace appgen::crunch {

namespace {

using namespace crunch_codes;

constexpr std::size_t kMinSpaceRun = 3;
constexpr std::size_t kMinCharacterRun = 4;
// A count byte holds the length minus one, so 256 is the longest run.
constexpr std::size_t kMaxRun = 256;  // a count byte of 255

struct Cell {
  std::uint8_t character;
  std::uint8_t attribute;
  bool operator==(const Cell&) const = default;
};

Cell CellAt(std::span<const std::uint8_t> row, std::size_t column) {
  return {row[column * 2], row[column * 2 + 1]};
}

class Encoder {
 public:
  // New lines are held back until something follows them, so rows left blank at the
  // bottom of the screen cost nothing.
  void NewLine() { ++pendingNewLines_; }

  // The low nibble is the foreground, bits 4 to 6 the background and bit 7 the blink flag. Going
  // from 0x07 to 0x1F emits kFirstForeground+15 and kFirstBackground+1, and no blink toggle.
  void SetAttribute(std::uint8_t wanted) {
    FlushNewLines();
    if ((wanted & 0x0F) != (attribute_ & 0x0F)) {
      out_.push_back(static_cast<std::uint8_t>(kFirstForeground + (wanted & 0x0F)));
    }
    if ((wanted & 0x70) != (attribute_ & 0x70)) {
      out_.push_back(static_cast<std::uint8_t>(kFirstBackground + ((wanted >> 4) & 0x07)));
    }
    if ((wanted & 0x80) != (attribute_ & 0x80)) out_.push_back(kBlinkToggle);
    attribute_ = wanted;
  }

  // `count` copies of `character` in the current attribute.
  void Write(std::uint8_t character, std::size_t count) {
    FlushNewLines();
    while (count > 0) {
      // 300 copies of 'A' become kCharacterRun, 255, 'A', then kCharacterRun, 43, 'A'.
      const std::size_t chunk = std::min(count, kMaxRun);
      const auto countByte = static_cast<std::uint8_t>(chunk - 1);
      if (character == ' ' && chunk >= kMinSpaceRun) {
        out_.insert(out_.end(), {kSpaceRun, countByte});
      } else if (chunk >= kMinCharacterRun || character < kFirstCharacter) {
        // Characters below 32 would read as codes, so they always go through a run.
        out_.insert(out_.end(), {kCharacterRun, countByte, character});
      } else {
        // Short runs of printable characters cost less as plain bytes than as a three-byte run.
        out_.insert(out_.end(), chunk, character);
      }
      count -= chunk;
    }
  }

  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  void FlushNewLines() {
    // Also called by SetAttribute, so only new lines followed by output are ever emitted.
    out_.insert(out_.end(), pendingNewLines_, kNewLine);
    pendingNewLines_ = 0;
  }

  std::vector<std::uint8_t> out_;
  std::size_t pendingNewLines_ = 0;
  std::uint8_t attribute_ = 0;  // the decoder starts with attribute 0
};

}  // namespace

// Returns 0 for a row that is blank throughout.
std::size_t WrittenCells(std::span<const std::uint8_t> row) {
  std::size_t written = kColumns;
  while (written > 0) {
    const Cell cell = CellAt(row, written - 1);
    if (!IsDroppableBlank(cell.character, cell.attribute)) break;
    --written;
  }
  return written;
}

std::vector<std::uint8_t> CrunchScreen(std::span<const std::uint8_t> cells) {
  if (cells.size() % kRowBytes != 0) {
    throw std::invalid_argument("a screen is whole rows of 160 bytes");
  }
  Encoder encoder;
  const std::size_t rows = cells.size() / kRowBytes;
  for (std::size_t r = 0; r < rows; ++r) {
    // A new line goes before every row but the first, so a blank row costs one new line, and
    // nothing at all at the bottom.
    if (r > 0) encoder.NewLine();
    const auto row = cells.subspan(r * kRowBytes, kRowBytes);
    const std::size_t written = WrittenCells(row);
    std::size_t column = 0;
    while (column < written) {
      const Cell first = CellAt(row, column);
      std::size_t length = 1;
      while (column + length < written && CellAt(row, column + length) == first) ++length;
      encoder.SetAttribute(first.attribute);
      encoder.Write(first.character, length);
      column += length;
    }
  }
  return encoder.Take();
}

}  // namespace appgen::crunch
