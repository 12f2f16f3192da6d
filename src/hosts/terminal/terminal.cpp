#include "hosts/terminal/terminal.h"

#include <iostream>

namespace appgen {

// Not built yet.
int RunInTerminal(const Options&) {
  std::cerr << "appgen: the terminal front-end is not built yet; use --script FILE\n";
  return 2;
}

}  // namespace appgen
