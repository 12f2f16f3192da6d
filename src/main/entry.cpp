// appgen: the CorvoNet application generator. The entry point picks a front-end;
// the program itself reads no argument.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/data_lookup.h"
#include "hosts/door/door.h"
#include "hosts/options.h"
#include "hosts/plain/plain.h"
#include "hosts/script/script.h"
#include "hosts/terminal/terminal.h"
#include "hosts/window/window.h"
#include "main/program.h"

namespace {

// Makes `folder` (made first when missing) the current folder; "~/" at its start is the
// home folder, for launchers that pass the argument as written. False, with `problem`
// set, when that cannot be done.
bool EnterFolder(const std::string& folder, std::string& problem) {
  std::filesystem::path path = folder;
  if (folder == "~" || folder.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (!home || *home == '\0') {
      problem = "no home folder for '" + folder + "'";
      return false;
    }
    path = std::filesystem::path(home) / folder.substr(folder.size() > 1 ? 2 : 1);
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error) std::filesystem::current_path(path, error);
  if (error) {
    problem = "cannot work in '" + path.string() + "': " + error.message();
    return false;
  }
  return true;
}

// Plain mode when asked for, or for a terminal that can only write lines.
bool PlainWanted(const appgen::Options& options) {
  const char* term = std::getenv("TERM");
  return options.plain || (term && std::string_view(term) == "dumb");
}

}  // namespace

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
    std::cout << "appgen " << APPGEN_VERSION << "\nData files: the current folder, then "
              << InstalledDataFolder().string() << '\n';
    return 0;
  }
  if (!options->folder.empty() && !EnterFolder(options->folder, problem)) {
    std::cerr << "appgen: " << problem << '\n';
    return 2;
  }
  // The program is handed to the front-end; what it saved comes back here.
  std::vector<SavedApplication> saved;
  const ApplicationSink keep = [&](const SavedApplication& application) {
    saved.push_back(application);
  };
  int code = 2;
  switch (options->frontEnd) {
    case FrontEnd::Script:
      try {
        code = RunScripted(LoadScript(options->scriptFile), RunAppgen, keep);
      } catch (const ScriptError& error) {
        std::cerr << "appgen: " << error.what() << '\n';
        return 2;
      }
      break;
    case FrontEnd::Window:
      code = RunInWindow(*options, RunAppgen, keep);
      break;
    case FrontEnd::Terminal:
      code = PlainWanted(*options) ? RunPlainInTerminal(*options, RunAppgen, keep)
                                   : RunInTerminal(*options, RunAppgen, keep);
      break;
    case FrontEnd::Door:
      return RunAsDoor(*options, RunAppgen);
    case FrontEnd::Automatic:
      // One start of the display system: the window when it opens, else the terminal.
      code = RunInWindow(*options, RunAppgen, keep,
                         [&] {
                           return PlainWanted(*options) ? RunPlainInTerminal(*options, RunAppgen, keep)
                                                        : RunInTerminal(*options, RunAppgen, keep);
                         });
      break;
  }
  if (options->verbose)
    for (const SavedApplication& application : saved)
      std::cerr << "appgen: application saved as " << Printable(application.name) << '\n';
  return code;
}
