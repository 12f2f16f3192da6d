#pragma once
// The VGA adapter as the program sees it: text and graphics memory, the colour table
// (DAC) behind ports 3C8h/3C9h, the character generator and its map select, the
// attribute controller's palette, the CRT controller's cursor, and the current mode.

#include <array>
#include <cstdint>
#include <span>

namespace appgen {

enum class VideoMode : std::uint8_t { Text40 = 0x00, Text80Grey = 0x02, Text80 = 0x03, Graphics256 = 0x13 };

class Adapter {
 public:
  static constexpr std::size_t kTextMemorySize = 0x8000;      // B800h, 32 KiB
  static constexpr std::size_t kGraphicsMemorySize = 0x10000;  // A000h, 64 KiB
  static constexpr std::size_t kGraphicsPixels = 64000;         // 320 x 200
  static constexpr int kColumns = 80;
  static constexpr int kRowBytes = 160;
  static constexpr int kGlyphBytes = 32;  // bytes reserved per character in a block
  static constexpr int kFontBlocks = 8;

  Adapter();

  // Memory as the program addresses it.
  std::span<std::uint8_t> TextMemory() { return text_; }
  std::span<const std::uint8_t> TextMemory() const { return text_; }
  std::span<std::uint8_t> GraphicsMemory() { return graphics_; }
  std::span<const std::uint8_t> GraphicsMemory() const { return graphics_; }

  // The cell at 0-based (column, row) of the 80-column text buffer.
  std::uint8_t CharAt(int column, int row) const { return text_[Offset(column, row)]; }
  std::uint8_t AttrAt(int column, int row) const { return text_[Offset(column, row) + 1]; }
  void PutCell(int column, int row, std::uint8_t character, std::uint8_t attribute);

  // Colour table ports.
  void WriteDacIndex(std::uint8_t index);  // port 3C8h
  void WriteDacData(std::uint8_t value);   // port 3C9h: next component, low 6 bits kept
  std::uint8_t DacComponent(int entry, int component) const { return dac_[entry * 3 + component]; }
  std::span<const std::uint8_t, 768> DacTable() const { return dac_; }
  void SetDacEntry(int entry, std::uint8_t r, std::uint8_t g, std::uint8_t b);

  // Character generator: block 0-7, character 0-255, up to 32 lines.
  std::span<std::uint8_t, kGlyphBytes> Glyph(int block, int character);
  std::span<const std::uint8_t, kGlyphBytes> Glyph(int block, int character) const;
  std::span<const std::uint8_t> CharacterGenerator() const { return characterGenerator_; }
  void SetMapSelect(std::uint8_t value) { mapSelect_ = value; }
  std::uint8_t MapSelect() const { return mapSelect_; }
  // The block that draws a character of this attribute (bit 3 chooses between two).
  int BlockForAttribute(std::uint8_t attribute) const;

  // Attribute controller: palette registers 00-0Fh and mode control register 10h.
  std::uint8_t PaletteRegister(int colour) const { return attributePalette_[colour]; }
  std::span<const std::uint8_t, 16> AttributePalette() const { return attributePalette_; }
  bool LineGraphics() const { return lineGraphics_; }
  bool BlinkEnabled() const { return blinkEnabled_; }

  // Mode state the BIOS keeps and the CRT controller shows.
  VideoMode Mode() const { return mode_; }
  bool IsGraphicsMode() const { return mode_ == VideoMode::Graphics256; }
  int Rows() const { return rows_; }
  int CellHeight() const { return cellHeight_; }
  void SetTextGeometry(int rows, int cellHeight);

  // Cursor: CRTC registers 0Ah (start line, bit 5 disables) and 0Bh (end line).
  std::uint8_t CursorStartRegister() const { return cursorStart_; }
  std::uint8_t CursorEndRegister() const { return cursorEnd_; }
  void SetCursorRegisters(std::uint8_t start, std::uint8_t end);
  bool CursorVisible() const;
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  void SetCursorPosition(int column, int row);

  // A mode set as the BIOS does it: memory cleared, default colour table and
  // attribute palette, BIOS font in block 0, map select 0, normal cursor at 0,0.
  void SetMode(VideoMode mode);

 private:
  static std::size_t Offset(int column, int row) {
    return static_cast<std::size_t>(row * kRowBytes + column * 2) % kTextMemorySize;
  }
  void LoadDefaultDac();

  std::array<std::uint8_t, kTextMemorySize> text_{};
  std::array<std::uint8_t, kGraphicsMemorySize> graphics_{};
  std::array<std::uint8_t, 768> dac_{};
  std::uint8_t dacIndex_ = 0;
  int dacComponent_ = 0;
  std::array<std::uint8_t, kFontBlocks * 256 * kGlyphBytes> characterGenerator_{};
  std::uint8_t mapSelect_ = 0;
  std::array<std::uint8_t, 16> attributePalette_{};
  bool lineGraphics_ = true;
  bool blinkEnabled_ = true;
  VideoMode mode_ = VideoMode::Text80;
  int rows_ = 25;
  int cellHeight_ = 16;
  std::uint8_t cursorStart_ = 13;
  std::uint8_t cursorEnd_ = 14;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
};

}  // namespace appgen
