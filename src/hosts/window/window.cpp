#include "hosts/window/window.h"

#include <SDL.h>

#include "hosts/window/window_host.h"
#include "main/program.h"

namespace appgen {

bool WindowAvailable() {
  // Quick on a text console or over SSH: no display named, no SDL.
  if (!DisplayInEnvironment()) return false;
  SetWindowHints();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const bool available =
      IsWindowingDriver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  return available;
}

int RunInWindow(const Options& options, const std::function<int()>& withoutDisplay) {
  return RunProgramInWindow(options, RunAppgen, {}, withoutDisplay);
}

}  // namespace appgen
