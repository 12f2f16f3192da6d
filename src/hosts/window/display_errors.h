#pragma once
// The end of a window's life on X11.

namespace appgen {

// Puts the program's own handler under Xlib's error reports. Call it before the video
// subsystem starts: SDL keeps the handler it finds and puts it back when it quits, so the
// handler stays in place through the window's teardown. Until
// IgnoreDisplayErrorsFromNowOn, errors are handled as Xlib would (report and exit).
void WatchDisplayErrors();

// From here on, errors the X server reports about the window's teardown are ignored.
// SDL wakes its event wait by sending an event to the window on a second connection;
// under load the server can take that event after the window is gone, and the error
// comes back when that connection closes, after SDL has put back the handler it found.
// Xlib's default answer (print it and exit with 1) would replace the program's exit code.
void IgnoreDisplayErrorsFromNowOn();

}  // namespace appgen
