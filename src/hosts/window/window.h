#pragma once
// The window front-end: the program in a pixel-exact VGA window.

#include <functional>

#include "hosts/options.h"

namespace appgen {

// Runs the program in a window; returns its exit code. When no window can be opened,
// runs `withoutDisplay` instead if given, else writes one line to standard error and
// returns 2.
int RunInWindow(const Options& options, const std::function<int()>& withoutDisplay = {});

}  // namespace appgen
