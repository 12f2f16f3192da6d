// The screen decoder: any byte codes stay inside the destination they are given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "screens/screens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A destination of exactly 80x25 cells, on the heap, so that a write past it is caught.
  std::vector<std::uint8_t> screen(80 * 25 * 2);
  appgen::UncrunchScreen(std::span<const std::uint8_t>(data, size), screen);
  return 0;
}
