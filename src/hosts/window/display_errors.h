#pragma once
// The end of a window's life on X11.

namespace appgen {

// From here on, errors the X server reports about the window's teardown are ignored.
// SDL wakes its event wait by sending an event to the window on a second connection;
// under load the server can take that event after the window is gone, and Xlib's default
// answer to the error (print it and exit with 1) would replace the program's exit code.
// Call it just before the window is destroyed; does nothing on other display systems.
void IgnoreDisplayErrorsFromNowOn();

}  // namespace appgen
