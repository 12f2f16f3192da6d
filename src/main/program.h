#pragma once
// The program: start sequence, the rotating main menu and its dispatch, the exit sequence.

#include <array>
#include <cstdint>
#include <string>

#include "display/console.h"
#include "form/form.h"

namespace appgen {

class Pc;

// Program-wide state, alive for the whole run.
struct ProgramState {
  std::array<std::string, 3> MenuItems;
  std::uint8_t MenuX = 0;
  std::uint8_t MenuY = 0;
  std::uint8_t MenuSel = 0;
  std::uint8_t LastScan = 0;
  FieldLabelList FieldLabels;
  Console console;
};

// Runs the program on this PC and returns its exit code (0 for a normal end). Ends
// from deep inside (a run-time error, Ctrl+Break, a missing document) arrive as a
// thrown ProgramExit; a run-time error has been reported on the screen by then, and
// the exit's message carries the report and the lines of an application it kept from
// being saved.
int RunAppgen(Pc& pc);

// Draws the three menu rows for rotation `sel` from the cursor's position.
void DrawMenu(Pc& pc, ProgramState& state, std::uint8_t sel);

}  // namespace appgen
