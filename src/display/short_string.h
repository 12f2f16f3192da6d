#pragma once
// The program's strings have a fixed capacity; storing a longer value keeps its
// first characters.

#include <string>
#include <string_view>

namespace appgen {

inline std::string KeepFirst(std::string_view text, std::size_t capacity) {
  return std::string(text.substr(0, capacity));
}

}  // namespace appgen
