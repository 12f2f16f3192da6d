#pragma once
// What a CTerm terminal (SyncTERM) in its 80x25 mode is sent beyond plain ANSI, and what
// it was left with, so that all of it is undone at the end: the fonts the emulated
// adapter draws normal and bright characters with, its 16 colours during a palette fade,
// and pictures as sixel images. Every extra only where the terminal listed its feature;
// all off for any other terminal. The bytes go out with the host's frames.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/cterm/cterm_sequences.h"
#include "hosts/terminal/terminal_port.h"
#include "pc/adapter.h"

namespace appgen {

class CtermExtras {
 public:
  // No extras.
  CtermExtras() = default;
  // The extras the terminal's answers allow at this size: fonts with features 1 and 5
  // and a free slot told, the palette with 3, sixel pictures with 4; none unless it is
  // CTerm with an 80x25 text screen (80 columns, 24 rows under its status line or 25).
  CtermExtras(const TerminalCapabilities& answers, TerminalSize size);

  bool Fonts() const { return fonts_; }
  bool Palette() const { return palette_; }
  bool Pictures() const { return pictures_; }

  // Appends what makes the terminal draw normal and bright characters in the fonts the
  // adapter uses for them: in the 25-row text mode with 16-line characters the loaded
  // fonts, else (and for the BIOS's own font) the terminal's. A font is loaded once, into
  // the free slot the terminal told (after each, the terminal is asked for the next); the
  // assignments go as soon as every font they need is loaded.
  void FollowFonts(const Adapter& adapter, std::string& out);
  // Whether FollowFonts would send something now.
  bool FontsBehind(const Adapter& adapter) const;
  // Whether a font the adapter uses waits for the terminal to tell a free slot: text
  // drawn in it waits too, as the PC has its fonts in place before it draws.
  bool FontsAwaited(const Adapter& adapter) const;
  // The terminal's answer to the font-state question: its first free slot.
  void FreeFontSlot(int slot);

  // Appends what shows the terminal's 16 colours at `scale` (0-1) of their brightness
  // (the VGA text colours), only those that change.
  void DimPalette(double scale, std::string& out);
  // Appends the reset of the palette, if it was changed.
  void RestorePalette(std::string& out);
  bool PaletteChanged() const { return paletteChanged_; }

  // Appends what comes before the first sixel picture: a picture drawn from the page's
  // top left that never scrolls it.
  void BeforePicture(std::string& out);

  // Appends what undoes everything sent; nothing if nothing was.
  void Undo(std::string& out);

 private:
  using Font = std::array<std::uint8_t, kCtermFontBytes>;
  struct Loaded {
    Font font;
    int slot = 0;
  };
  struct Wanted {
    std::optional<Font> normal;  // empty: the terminal's own font
    std::optional<Font> bright;
  };

  static Wanted Want(const Adapter& adapter);
  std::optional<int> SlotOf(const std::optional<Font>& font) const;

  bool fonts_ = false;
  bool palette_ = false;
  bool pictures_ = false;
  int freeSlot_ = 0;           // 0 while not known
  bool askingSlot_ = false;    // the font state was asked, the answer not yet in
  std::vector<Loaded> loaded_;
  int normalSlot_ = kDefaultFontSlot;  // as the terminal was last told
  int brightSlot_ = kDefaultFontSlot;
  bool brightFontOn_ = false;
  std::array<std::uint32_t, 16> shownPalette_{};  // in ANSI order
  bool paletteChanged_ = false;
  bool sixelScrollingOff_ = false;
  bool used_ = false;  // something was sent that the undo must take back
};

}  // namespace appgen
