/*
 * Puts a handler ahead of the Xlib error handler found at start: errors pass to that earlier
 * handler until teardown is announced, then are dropped with 0.
 */
#include "hosts/window/display_errors.h"

#include <X11/Xlib.h>

#include <atomic>

namespace appgen {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

std::atomic<ErrorHandler> xlibHandler{nullptr};
std::atomic<bool> tearingDown{false};

int HandleError(Display* display, XErrorEvent* error) {
  if (tearingDown.load()) return 0;
  const ErrorHandler previous = xlibHandler.load();
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void WatchDisplayErrors() {
  const ErrorHandler previous = XSetErrorHandler(HandleError);
  // A second call would get back HandleError itself; storing that would make the handler call
  // itself without end, so only a different handler is kept.
  if (previous != HandleError) xlibHandler.store(previous);
}

void IgnoreDisplayErrorsFromNowOn() {
  tearingDown.store(true);
}

}  // namespace appgen
