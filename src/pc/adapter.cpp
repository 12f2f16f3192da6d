/*
 * Implements the Adapter's state: text cells, the colour table and its port pair, glyph lookup in
 * the character generator, font block choice by attribute, cursor registers and the BIOS-style
 * mode set. SetMode is the one full reset, and the constructor runs it for 80-column text.
 * WriteDacIndex and WriteDacData share dacIndex_ and dacComponent_ so that successive data writes
 * fill R, G, B of one entry and then move to the next. Text cells are two bytes, character then
 * attribute, placed through Offset.
 */
#include "pc/adapter.h"

#include <algorithm>

#include "pc/bios_fonts.h"

namespace appgen {

namespace {

// The attribute controller's palette as a mode set leaves it: text colour 6 shows
// DAC entry 14h (brown), the bright colours entries 38h-3Fh.
constexpr std::array<std::uint8_t, 16> kDefaultAttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The first 16 entries of the 256-colour default table: the CGA colours.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kCgaColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F},
}};

// The 16 grey levels written to entries 10h-1Fh of the 256-colour table, the same value for R, G
// and B.
constexpr std::array<std::uint8_t, 16> kGreyRamp = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                                    0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// Nine hue wheels of 24 entries: three intensities, each at three saturations.
constexpr std::array<std::array<std::uint8_t, 5>, 9> kWheelLevels = {{
    {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
    {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
    {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
}};

// Level indices (0 = lowest, 4 = highest) of R, G, B round one wheel.
constexpr std::array<std::array<std::uint8_t, 3>, 24> kWheel = {{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

// The 64-colour table of the text modes: entry bits are (from bit 0) b g r at 2/3
// intensity and b g r at 1/3 intensity.
std::array<std::uint8_t, 3> TextModeDacEntry(int entry) {
  // Each channel adds one 2/3 bit (2Ah) and one 1/3 bit (15h). For entry 3Ah, red takes bits 2 and
  // 5 (15h), green bits 1 and 4 (3Fh) and blue bits 0 and 3 (15h).
  const auto component = [entry](int high, int low) {
    return static_cast<std::uint8_t>(((entry >> high) & 1) * 0x2A + ((entry >> low) & 1) * 0x15);
  };
  return {component(2, 5), component(1, 4), component(0, 3)};
}

}  // namespace

// All arrays start zeroed, so SetMode is what gives the adapter its first palette, font and blank
// screen.
Adapter::Adapter() { SetMode(VideoMode::Text80); }

void Adapter::PutCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
  // Offset is even and wraps below 8000h for non-negative column and row, so offset + 1 stays
  // inside text memory.
  const std::size_t offset = Offset(column, row);
  text_[offset] = character;
  text_[offset + 1] = attribute;
}

void Adapter::WriteDacIndex(std::uint8_t index) {
  dacIndex_ = index;
  dacComponent_ = 0;
}

void Adapter::WriteDacData(std::uint8_t value) {
  // dacIndex_ is at most 255, so the byte index is at most 767. Only the low 6 bits of each
  // component are stored.
  dac_[dacIndex_ * 3 + dacComponent_] = value & 0x3F;
  // After blue the index moves on, so six data writes after index 10 fill entries 10 and 11.
  if (++dacComponent_ == 3) {
    dacComponent_ = 0;
    ++dacIndex_;  // 255 wraps to 0
  }
}

// Entry must be 0-255 to stay inside the table. The port index and component counter are left
// alone.
void Adapter::SetDacEntry(int entry, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  dac_[entry * 3] = r & 0x3F;
  dac_[entry * 3 + 1] = g & 0x3F;
  dac_[entry * 3 + 2] = b & 0x3F;
}

std::span<std::uint8_t, Adapter::kGlyphBytes> Adapter::Glyph(int block, int character) {
  // Each block spans 256 × 32 = 8192 bytes. Block 2, character 41h starts at (512 + 65) × 32 =
  // 18464.
  const std::size_t at = static_cast<std::size_t>((block * 256 + character) * kGlyphBytes);
  return std::span<std::uint8_t, kGlyphBytes>(characterGenerator_.data() + at, kGlyphBytes);
}

std::span<const std::uint8_t, Adapter::kGlyphBytes> Adapter::Glyph(int block, int character) const {
  const std::size_t at = static_cast<std::size_t>((block * 256 + character) * kGlyphBytes);
  return std::span<const std::uint8_t, kGlyphBytes>(characterGenerator_.data() + at, kGlyphBytes);
}

int Adapter::BlockForAttribute(std::uint8_t attribute) const {
  // Bright attributes take map select bits 2-3 plus bit 5 as the block's bit 2, the others bits
  // 0-1 plus bit 4. With 24h, attribute 0Fh draws from block 5 and 07h from block 0. With map
  // select 0, every attribute uses block 0.
  if (attribute & 0x08) return ((mapSelect_ >> 2) & 3) | ((mapSelect_ >> 5) & 1) << 2;
  return (mapSelect_ & 3) | ((mapSelect_ >> 4) & 1) << 2;
}

void Adapter::SetTextGeometry(int rows, int cellHeight) {
  rows_ = rows;
  cellHeight_ = cellHeight;
}

void Adapter::SetCursorRegisters(std::uint8_t start, std::uint8_t end) {
  cursorStart_ = start;
  cursorEnd_ = end;
}

bool Adapter::CursorVisible() const {
  // Bit 5 of the start register hides the cursor whatever its lines are.
  if (cursorStart_ & 0x20) return false;
  const int start = cursorStart_ & 0x1F;
  const int end = cursorEnd_ & 0x1F;
  // A start below the end but past the cell also hides it: start 13 with 8-line cells shows
  // nothing.
  return start <= end && start < cellHeight_;
}

void Adapter::SetCursorPosition(int column, int row) {
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Adapter::LoadDefaultDac() {
  dac_.fill(0);
  // The table is zeroed first, so entries the mode does not fill stay black: F8h-FFh in 256-colour
  // mode, 40h-FFh in text modes.
  if (mode_ == VideoMode::Graphics256) {
    for (int i = 0; i < 16; ++i) SetDacEntry(i, kCgaColours[i][0], kCgaColours[i][1], kCgaColours[i][2]);
    for (int i = 0; i < 16; ++i) SetDacEntry(16 + i, kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]);
    for (int wheel = 0; wheel < 9; ++wheel) {
      for (int step = 0; step < 24; ++step) {
        const auto& levels = kWheelLevels[wheel];
        // Entry = 32 + wheel × 24 + step. Wheel 0, step 9 takes levels {4,1,0} and writes (3Fh,
        // 10h, 00h) to entry 41.
        SetDacEntry(32 + wheel * 24 + step, levels[kWheel[step][0]], levels[kWheel[step][1]],
                    levels[kWheel[step][2]]);
      }
    }
  } else {
    for (int i = 0; i < 64; ++i) {
      const auto rgb = TextModeDacEntry(i);
      SetDacEntry(i, rgb[0], rgb[1], rgb[2]);
    }
  }
}

void Adapter::SetMode(VideoMode mode) {
  // The mode is stored before LoadDefaultDac, which picks its table by mode_. Any mode other than
  // Graphics256 is treated as text.
  mode_ = mode;
  attributePalette_ = kDefaultAttributePalette;
  lineGraphics_ = true;
  blinkEnabled_ = true;
  LoadDefaultDac();
  // The next 3C9h write starts again at entry 0, red.
  dacIndex_ = 0;
  dacComponent_ = 0;
  if (mode == VideoMode::Graphics256) {
    // Only the memory of the new mode is cleared: the whole 64 KiB here, the text buffer below.
    std::fill(graphics_.begin(), graphics_.end(), std::uint8_t{0});
  } else {
    // Every cell of the 32 KiB, not just the shown screen, becomes a space with attribute 07h.
    for (std::size_t i = 0; i < text_.size(); i += 2) {
      text_[i] = 0x20;
      text_[i + 1] = 0x07;
    }
  }
  // The BIOS font goes into block 0 and every character is drawn from it again.
  for (int ch = 0; ch < 256; ++ch) {
    auto glyph = Glyph(0, ch);
    std::fill(glyph.begin(), glyph.end(), std::uint8_t{0});
    std::copy_n(kBiosFont8x16.begin() + ch * 16, 16, glyph.begin());
  }
  mapSelect_ = 0;
  // 25 rows of 16 lines fit the 8x16 font just loaded and undo an earlier 50-row 8x8 setting.
  SetTextGeometry(25, 16);
  cursorStart_ = 13;
  cursorEnd_ = 14;
  cursorColumn_ = 0;
  cursorRow_ = 0;
}

}  // namespace appgen
