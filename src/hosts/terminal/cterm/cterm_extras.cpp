/*
 * Tracks which CTerm extras a session may use and what the terminal was last sent, so that each
 * call appends only changes. The constructor fixes fonts, palette and pictures once from the
 * probe's answers and the size. Each frame then calls FollowFonts, feeding every font-state answer
 * to FreeFontSlot, and may call DimPalette or RestorePalette and BeforePicture. Undo at the end
 * takes back what used_ records.
 */
#include "hosts/terminal/cterm/cterm_extras.h"

#include <algorithm>
#include <cmath>

#include "hosts/terminal/text/colour.h"
#include "pc/bios_fonts.h"

namespace appgen {

namespace {

constexpr int kColumns = 80;
constexpr int kTextRows = 25;
constexpr int kGlyphLines = 16;
constexpr int kLastSlot = 255;

// Puts VGA colour v at index AnsiColourIndex(v), so the result is in the ANSI order that
// shownPalette_ and SetPaletteColour use.
std::array<std::uint32_t, 16> StandardPalette() {
  std::array<std::uint32_t, 16> palette{};
  for (int vga = 0; vga < 16; ++vga)
    palette[static_cast<std::size_t>(AnsiColourIndex(vga))] = kVgaColours[static_cast<std::size_t>(vga)];
  return palette;
}

// Scales each 8-bit channel and rounds it. For example, 0xAA0000 at 0.5 gives 170 * 0.5 = 85,
// which is 0x550000.
std::uint32_t Dim(std::uint32_t rgb, double scale) {
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    const double component = static_cast<double>((rgb >> shift) & 0xFF) * scale;
    out |= static_cast<std::uint32_t>(std::clamp(std::lround(component), 0L, 255L)) << shift;
  }
  return out;
}

bool Has(const TerminalCapabilities& answers, CtermFeature feature) {
  return answers.HasCtermFeature(static_cast<int>(feature));
}

}  // namespace

CtermExtras::CtermExtras(const TerminalCapabilities& answers, TerminalSize size)
    : shownPalette_(StandardPalette()) {
  // SyncTERM's 80x50 and other modes have cells of 8x8 or 8x14: 8x16 fonts and 640x400
  // pictures fit only its 80x25.
  const bool textMode80x25 =
      size.columns == kColumns && (size.rows == kTextRows || size.rows == kTextRows - 1);
  // Every extra stays off and freeSlot_ stays 0 unless the terminal is CTerm in 80x25.
  if (!answers.cterm || !textMode80x25) return;
  fonts_ = Has(answers, CtermFeature::LoadableFonts) && Has(answers, CtermFeature::FontSelection) &&
           answers.ctermFontSlot > kDefaultFontSlot && answers.ctermFontSlot <= kLastSlot;
  freeSlot_ = fonts_ ? answers.ctermFontSlot : 0;
  palette_ = Has(answers, CtermFeature::Palette);
  pictures_ = Has(answers, CtermFeature::PixelGraphics);
}

// Outside 25-row text with 16-line cells, both fonts are empty, which means the terminal's own
// font.
CtermExtras::Wanted CtermExtras::Want(const Adapter& adapter) {
  Wanted wanted;
  if (adapter.IsGraphicsMode() || adapter.Rows() != kTextRows ||
      adapter.CellHeight() != kGlyphLines)
    return wanted;
  // Builds a 4096-byte font from the first 16 lines of each of the 256 glyphs in a block. A font
  // equal to the BIOS 8x16 font counts as the terminal's own.
  const auto fontOf = [&adapter](int block) -> std::optional<Font> {
    Font font{};
    for (int character = 0; character < 256; ++character) {
      const auto glyph = adapter.Glyph(block, character);
      std::copy_n(glyph.begin(), kGlyphLines,
                  font.begin() + static_cast<std::ptrdiff_t>(character * kGlyphLines));
    }
    if (std::equal(font.begin(), font.end(), kBiosFont8x16.begin())) return std::nullopt;
    return font;
  };
  wanted.normal = fontOf(adapter.BlockForAttribute(0x07));
  wanted.bright = fontOf(adapter.BlockForAttribute(0x0F));
  return wanted;
}

// An empty font maps to the default slot. A loaded font is found by comparing every byte. An empty
// result means it is not loaded yet.
std::optional<int> CtermExtras::SlotOf(const std::optional<Font>& font) const {
  if (!font) return kDefaultFontSlot;
  for (const Loaded& loaded : loaded_) {
    if (loaded.font == *font) return loaded.slot;
  }
  return std::nullopt;
}

bool CtermExtras::FontsBehind(const Adapter& adapter) const {
  if (!fonts_) return false;
  const Wanted wanted = Want(adapter);
  const std::optional<int> normal = SlotOf(wanted.normal);
  const std::optional<int> bright = SlotOf(wanted.bright);
  // When a font has no slot, FollowFonts would load it only if a free slot is known and no
  // question is pending.
  if (!normal || !bright) return !askingSlot_ && freeSlot_ != 0;
  return *normal != normalSlot_ || *bright != brightSlot_;
}

bool CtermExtras::FontsAwaited(const Adapter& adapter) const {
  if (!fonts_ || !askingSlot_) return false;
  const Wanted wanted = Want(adapter);
  return !SlotOf(wanted.normal) || !SlotOf(wanted.bright);
}

void CtermExtras::FollowFonts(const Adapter& adapter, std::string& out) {
  if (!fonts_) return;
  const Wanted wanted = Want(adapter);
  // At most one font is loaded per call. After a load, freeSlot_ is 0 until FreeFontSlot. If
  // normal and bright are the same font, the loop breaks after the load, and SlotOf then finds the
  // bright font too, so both assignments go in the same call.
  for (const std::optional<Font>* font : {&wanted.normal, &wanted.bright}) {
    if (SlotOf(*font)) continue;
    // No slot known (yet): the terminal's fonts stay.
    if (askingSlot_ || freeSlot_ == 0) return;
    out += LoadFont(freeSlot_, **font);
    loaded_.push_back(Loaded{**font, freeSlot_});
    used_ = true;
    // The next font goes where the terminal says, once it has said it.
    freeSlot_ = 0;
    askingSlot_ = true;
    out += kAskFontState;
    break;
  }
  const std::optional<int> normal = SlotOf(wanted.normal);
  const std::optional<int> bright = SlotOf(wanted.bright);
  // The assignments wait until both fonts have slots, so the terminal never shows a half-switched
  // pair.
  if (!normal || !bright) return;
  if (*normal != normalSlot_) out += AssignFont(FontUse::Normal, *normal);
  if (*bright != brightSlot_) out += AssignFont(FontUse::Bright, *bright);
  normalSlot_ = *normal;
  brightSlot_ = *bright;
  const bool brightOn = brightSlot_ != kDefaultFontSlot;
  // Bright characters use the bright font only while its slot is not the default.
  if (brightOn != brightFontOn_) out += brightOn ? kBrightFontOn : kBrightFontOff;
  brightFontOn_ = brightOn;
}

// Ignored unless a question is pending. A slot outside 1-255, or one already holding a loaded
// font, leaves freeSlot_ at 0, and no further font is loaded.
void CtermExtras::FreeFontSlot(int slot) {
  if (!fonts_ || !askingSlot_) return;
  askingSlot_ = false;
  const bool taken = std::any_of(loaded_.begin(), loaded_.end(),
                                 [slot](const Loaded& loaded) { return loaded.slot == slot; });
  freeSlot_ = slot > kDefaultFontSlot && slot <= kLastSlot && !taken ? slot : 0;
}

// Dims from the standard palette, not from what is shown, so successive scales do not compound.
// Scale 1 brings back the standard colours, and only those that differ from what is shown are
// sent.
void CtermExtras::DimPalette(double scale, std::string& out) {
  if (!palette_) return;
  const std::array<std::uint32_t, 16> standard = StandardPalette();
  for (std::size_t ansi = 0; ansi < standard.size(); ++ansi) {
    const std::uint32_t rgb = Dim(standard[ansi], std::clamp(scale, 0.0, 1.0));
    if (rgb == shownPalette_[ansi]) continue;
    out += SetPaletteColour(static_cast<int>(ansi), rgb);
    shownPalette_[ansi] = rgb;
    paletteChanged_ = true;
    used_ = true;
  }
}

// Sends one reset instead of 16 colours. Setting shownPalette_ to standard keeps later dims
// comparing against what the terminal now shows.
void CtermExtras::RestorePalette(std::string& out) {
  if (!paletteChanged_) return;
  out += kResetPalette;
  shownPalette_ = StandardPalette();
  paletteChanged_ = false;
}

void CtermExtras::BeforePicture(std::string& out) {
  if (!pictures_ || sixelScrollingOff_) return;
  out += kSixelScrollingOff;
  sixelScrollingOff_ = true;
  used_ = true;
}

// UndoCtermExtras resets all four font uses, bright mode and the palette, whichever extras were
// used. loaded_ is kept, so a later FollowFonts reuses the loaded slots without loading them
// again.
void CtermExtras::Undo(std::string& out) {
  if (!used_) return;
  out += UndoCtermExtras();
  if (sixelScrollingOff_) out += kSixelScrollingOn;
  normalSlot_ = kDefaultFontSlot;
  brightSlot_ = kDefaultFontSlot;
  brightFontOn_ = false;
  shownPalette_ = StandardPalette();
  paletteChanged_ = false;
  sixelScrollingOff_ = false;
  used_ = false;
}

}  // namespace appgen
