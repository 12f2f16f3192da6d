#include "display/title_picture.h"

#include <cmath>

#include "display/console.h"
#include "display/short_string.h"
#include "files/files.h"
#include "pc/bios.h"
#include "pc/pc.h"

namespace appgen {

namespace {

constexpr int kFadeSteps = 64;

// One full rewrite of the colour table with the running values, truncated toward zero.
void WriteRunningPalette(Pc& pc, const std::array<float, 768>& running) {
  pc.OutPort(0x3C8, 0);
  for (float value : running) pc.OutPort(0x3C9, static_cast<std::uint8_t>(static_cast<int>(value)));
}

}  // namespace

void EnterPictureMode(Pc& pc) {
  Registers regs;
  regs.ax = 0x0013;
  Interrupt(pc, 0x10, regs);
}

void LeavePictureMode(Pc& pc) {
  Registers regs;
  regs.ax = 0x0002;
  Interrupt(pc, 0x10, regs);
}

void BlankPalette(Pc& pc) {
  pc.OutPort(0x3C8, 0);
  for (int i = 0; i < 768; ++i) pc.OutPort(0x3C9, 0);
}

void SetPalette(Pc& pc, const PaletteData& palette) {
  pc.OutPort(0x3C8, 0);
  for (std::uint8_t value : palette) pc.OutPort(0x3C9, value);
}

// The running values are multiples of 1/64, exact in single precision, so step j
// writes floor(v * j / 64) of each component v.
void FadeIn(Pc& pc, const PaletteData& palette) {
  std::array<float, 768> step{};
  std::array<float, 768> running{};
  for (std::size_t k = 0; k < palette.size(); ++k) step[k] = static_cast<float>(palette[k]) / kFadeSteps;
  for (int j = 0; j < kFadeSteps; ++j) {
    for (std::size_t k = 0; k < running.size(); ++k) running[k] += step[k];
    WriteRunningPalette(pc, running);
  }
  SetPalette(pc, palette);
}

// Step j writes floor(v * (64 - j) / 64); after the 64th every component is 0.
void FadeOut(Pc& pc, const PaletteData& palette) {
  std::array<float, 768> step{};
  std::array<float, 768> running{};
  for (std::size_t k = 0; k < palette.size(); ++k) {
    step[k] = static_cast<float>(palette[k]) / kFadeSteps;
    running[k] = palette[k];
  }
  for (int j = 0; j < kFadeSteps; ++j) {
    for (std::size_t k = 0; k < running.size(); ++k) running[k] -= step[k];
    WriteRunningPalette(pc, running);
  }
}

void ShowTitlePicture(Pc& pc, Console& con, const std::string& paletteName, const std::string& pictureName) {
  const std::string palettePath = KeepFirst(paletteName, 12);
  const std::string picturePath = KeepFirst(pictureName, 12);
  // Both files are opened and the palette read while the screen is still in text mode.
  const OpenFile pictureFile = OpenRecordFile(picturePath, "ShowTitlePicture");
  const OpenFile paletteFile = OpenRecordFile(palettePath, "ShowTitlePicture");
  PaletteData palette{};
  ReadRecord(paletteFile, palette);
  EnterPictureMode(pc);
  BlankPalette(pc);
  ReadRecord(pictureFile, pc.adapter.GraphicsMemory().first(64000));
  FadeIn(pc, palette);
  while (!KeyWaiting(pc, con)) {
  }
  FadeOut(pc, palette);
  LeavePictureMode(pc);
}

}  // namespace appgen
