#include "hosts/window/window.h"

#include <SDL.h>

#include <cstdlib>

#include "hosts/window/window_host.h"
#include "main/program.h"

namespace appgen {

namespace {

bool EnvironmentNames(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool WindowAvailable() {
#ifdef __linux__
  // Without an X or Wayland display there is no window to open; this spares the probe
  // (and its try of every other video driver) on a text console or over SSH.
  if (!EnvironmentNames("DISPLAY") && !EnvironmentNames("WAYLAND_DISPLAY")) return false;
#endif
  SetWindowHints();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const bool available =
      IsWindowingDriver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  return available;
}

int RunInWindow(const Options& options) {
  return RunProgramInWindow(options, RunAppgen);
}

}  // namespace appgen
