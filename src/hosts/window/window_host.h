#pragma once
// Running a program in the window, with hooks for measuring the front-end.

#include <functional>

#include "hosts/options.h"
#include "pc/host.h"

namespace appgen {

class Pc;

struct WindowHooks {
  // Called each time a new frame has been put on the screen; a benchmark may type a key
  // or end the run (throw ProgramExit) from here.
  std::function<void(Pc&)> framePresented;
  // Told of each application the form saves.
  ApplicationSink applicationSaved;
};

// Opens the window, runs `program` on a PC shown in it and returns the program's exit
// code (or that of a ProgramExit, whose message goes to standard error). Without a
// display, runs `withoutDisplay` instead when given, else writes one line to standard
// error and returns 2.
int RunProgramInWindow(const Options& options, const Program& program,
                       const WindowHooks& hooks = {}, const std::function<int()>& withoutDisplay = {});

// Whether the environment names a display to open windows on (on Linux: DISPLAY or
// WAYLAND_DISPLAY); without one, SDL is not even asked.
bool DisplayInEnvironment();

// Whether SDL's video driver here shows windows to a person (not "offscreen" or
// "dummy"). SDL's video must be initialised.
bool IsWindowingDriver(const char* driverName);

// Hints set before SDL's video starts (no screen-saver inhibition, nearest-neighbour
// scaling, no vsync, a plain software frame buffer where the software renderer is used).
void SetWindowHints();

}  // namespace appgen
