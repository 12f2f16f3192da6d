#pragma once
// The window front-end: the program in a pixel-exact VGA window.

#include <functional>

#include "hosts/options.h"
#include "pc/host.h"

namespace appgen {

// Runs `program` in a window; returns its exit code. Each application saved goes to
// `saved`. When no window can be opened, runs `withoutDisplay` instead if given, else
// writes one line to standard error and returns 2.
int RunInWindow(const Options& options, const Program& program, const ApplicationSink& saved = {},
                const std::function<int()>& withoutDisplay = {});

}  // namespace appgen
