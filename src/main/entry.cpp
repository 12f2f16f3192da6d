// appgen: the CorvoNet application generator. The entry point picks a front-end;
// the program itself reads no argument.

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "hosts/options.h"
#include "hosts/script/script.h"
#include "hosts/terminal/terminal.h"
#include "hosts/window/window.h"

int main(int argc, char** argv) {
  using namespace appgen;
  // A file over the size limit fails its write (the program's error 101) instead of
  // killing the process part way through a save.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string problem;
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!options) {
    std::cerr << "appgen: " << problem << "\nTry 'appgen --help'.\n";
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  if (options->version) {
    std::cout << "appgen " << APPGEN_VERSION << '\n';
    return 0;
  }
  switch (options->frontEnd) {
    case FrontEnd::Script:
      try {
        return RunScripted(LoadScript(options->scriptFile));
      } catch (const ScriptError& error) {
        std::cerr << "appgen: " << error.what() << '\n';
        return 2;
      }
    case FrontEnd::Window:
      return RunInWindow(*options);
    case FrontEnd::Terminal:
      return RunInTerminal(*options);
    case FrontEnd::Automatic:
      // One start of the display system: the window when it opens, else the terminal.
      return RunInWindow(*options, [&] { return RunInTerminal(*options); });
  }
  return 2;
}
