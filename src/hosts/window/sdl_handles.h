#pragma once
// SDL's window, renderer and texture owned as RAII handles, and an SDL failure as the end
// of the run in SDL's own words.

#include <SDL.h>

#include <memory>
#include <string>

#include "pc/program_exit.h"

namespace appgen {

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
template <typename T>
using SdlPointer = std::unique_ptr<T, SdlDeleter>;

inline ProgramExit FrontEndError(const std::string& what) {
  return ProgramExit{2, "appgen: " + what + ": " + SDL_GetError()};
}

}  // namespace appgen
