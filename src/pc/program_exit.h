#pragma once
// Ending the program from anywhere (DOS int 21h AH=4Ch): unwinds to the entry point,
// so that every front-end restores its window or terminal on the way out.

#include <string>

namespace appgen {

struct ProgramExit {
  int code = 0;
  // For standard error (or the log) once the screen is restored: a line, or after a
  // failed save also the application's lines. Empty when there is nothing to say.
  std::string message;
};

}  // namespace appgen
