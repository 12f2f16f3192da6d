#pragma once
// The program's layer over the BIOS video and keyboard services: one operation per
// service, each filling a register record and issuing the interrupt.

#include <cstdint>
#include <span>

namespace appgen {

class Pc;

// int 10h AH=00h. A mode set clears the screen, brings back the BIOS font in block 0
// for every character and restores the normal cursor.
void SetVideoMode(Pc& pc, std::uint8_t mode);
// int 10h AH=01h: (7, 0) hides the cursor, (6, 7) is the normal underline.
void SetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end);
// int 10h AH=02h, 0-based.
void SetCursorPosition(Pc& pc, std::uint8_t column, std::uint8_t row, std::uint8_t page);
// int 10h AH=06h / AH=07h, 0-based inclusive window.
void ScrollWindowUp(Pc& pc, std::uint8_t lines, std::uint8_t attribute, std::uint8_t left,
                    std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void ScrollWindowDown(Pc& pc, std::uint8_t lines, std::uint8_t attribute, std::uint8_t left,
                      std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
// int 10h AX=1100h: a 4096-byte font of 16-line glyphs into character-generator block.
void LoadUserFont(Pc& pc, std::span<const std::uint8_t> font, std::uint8_t block);
// int 10h AX=1103h: attribute bit 3 clear draws from normalBlock, set from brightBlock.
void SetFontBlocks(Pc& pc, std::uint8_t normalBlock, std::uint8_t brightBlock);
// int 10h AX=1112h: the BIOS 8x8 font into block 0; the text screen gets 50 rows.
void Load8x8Font(Pc& pc);
// The scan codes the program acts on, as ReadScanCode returns them.
inline constexpr std::uint8_t kScanEsc = 0x01;
inline constexpr std::uint8_t kScanEnter = 0x1C;
inline constexpr std::uint8_t kScanHome = 0x47;
inline constexpr std::uint8_t kScanUp = 0x48;
inline constexpr std::uint8_t kScanPgUp = 0x49;
inline constexpr std::uint8_t kScanEnd = 0x4F;
inline constexpr std::uint8_t kScanDown = 0x50;
inline constexpr std::uint8_t kScanPgDn = 0x51;

// int 16h AH=00h: waits for a key, takes it, returns its scan code.
std::uint8_t ReadScanCode(Pc& pc);
// Port 3DAh: returns at the start of the next vertical retrace.
void WaitRetrace(Pc& pc);

}  // namespace appgen
