// The key-script parser: any text gives a script or a ScriptError, nothing else.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hosts/script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    appgen::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const appgen::ScriptError&) {
  }
  return 0;
}
