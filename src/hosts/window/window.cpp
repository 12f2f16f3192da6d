/*
 * Runs the program in a window with only the application-saved hook set, leaving everything else
 * to RunProgramInWindow.
 */
#include "hosts/window/window.h"

#include "hosts/window/window_host.h"

namespace appgen {

int RunInWindow(const Options& options, const Program& program, const ApplicationSink& saved,
                const std::function<int()>& withoutDisplay) {
  WindowHooks hooks;
  hooks.applicationSaved = saved;
  return RunProgramInWindow(options, program, hooks, withoutDisplay);
}

}  // namespace appgen
