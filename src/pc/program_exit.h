#pragma once
// Ending the program from anywhere (DOS int 21h AH=4Ch): unwinds to the entry point,
// so that every front-end restores its window or terminal on the way out.

#include <string>

namespace appgen {

struct ProgramExit {
  int code = 0;
  std::string message;  // a line for standard error; empty when there is nothing to say
};

}  // namespace appgen
