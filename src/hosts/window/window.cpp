#include "hosts/window/window.h"

#include "hosts/window/window_host.h"
#include "main/program.h"

namespace appgen {

int RunInWindow(const Options& options, const std::function<int()>& withoutDisplay) {
  return RunProgramInWindow(options, RunAppgen, {}, withoutDisplay);
}

}  // namespace appgen
