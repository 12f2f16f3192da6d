#pragma once
// What the terminal said about itself at start: found by the probe (input/), read by the
// profile, CTerm's extras (cterm/) and the port.

#include <algorithm>
#include <vector>

namespace appgen {

// Zero, false or empty: not told.
struct TerminalCapabilities {
  bool answered = false;        // the device attributes came back
  std::vector<int> attributes;  // their numbers: class, then features
  bool sixel = false;           // it draws sixel graphics
  bool directColour = false;    // it takes 24-bit colours
  int colours = 0;              // the number of colours its terminfo gives (Co)
  int columns = 0;  // the text size, from where the cursor stopped (Door with size)
  int rows = 0;
  bool cterm = false;              // CTerm (SyncTERM)
  std::vector<int> ctermVersion;   // the numbers after "CTerm" in its attributes
  std::vector<int> ctermFeatures;  // 1 fonts, 3 palette, 4 pixel graphics, 5 font choice
  int ctermFontSlot = 0;           // the first free font slot (asked where fonts can be loaded)

  bool HasCtermFeature(int feature) const {
    return std::find(ctermFeatures.begin(), ctermFeatures.end(), feature) != ctermFeatures.end();
  }
};

}  // namespace appgen
