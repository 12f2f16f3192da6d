#pragma once
// Ending the program from anywhere (DOS int 21h AH=4Ch): unwinds to the entry point,
// so that every front-end restores its window or terminal on the way out.

#include <string>
#include <utility>
#include <vector>

namespace appgen {

struct ProgramExit {
  ProgramExit(int exitCode, std::string text, std::vector<std::string> unsaved = {})
      : code(exitCode), message(std::move(text)), unsavedLines(std::move(unsaved)) {}

  int code = 0;
  // For standard error (or the log) once the screen is restored: a line, or after a
  // failed save also the application's lines. Empty when there is nothing to say.
  std::string message;
  // The application's lines (code page 437) when it could not be saved, for a front-end
  // that keeps them somewhere else than standard error.
  std::vector<std::string> unsavedLines;
};

}  // namespace appgen
