#include "hosts/window/display_errors.h"

#include <X11/Xlib.h>

#include <SDL.h>

#include <cstring>

namespace appgen {

namespace {

int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

void IgnoreDisplayErrorsFromNowOn() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  XSetErrorHandler(IgnoreError);
}

}  // namespace appgen
