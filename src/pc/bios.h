#pragma once
// The BIOS services the program calls, at register level: int 10h (video) and
// int 16h (keyboard). A caller fills a register record and issues the interrupt.

#include <cstdint>
#include <span>

namespace appgen {

class Pc;

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0;
  bool zeroFlag = false;
  // ES:BP, the far pointer of the font services, as the bytes it points at.
  std::span<const std::uint8_t> esbp;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  static std::uint16_t Pair(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
  }
};

// Issues software interrupt `number` (10h or 16h) with these registers.
void Interrupt(Pc& pc, std::uint8_t number, Registers& regs);

}  // namespace appgen
