#include "hosts/window/window.h"

#include <iostream>

namespace appgen {

// Not built yet: no window can be opened.
bool WindowAvailable() { return false; }

int RunInWindow(const Options&) {
  std::cerr << "appgen: the window front-end is not built yet; use --script FILE\n";
  return 2;
}

}  // namespace appgen
