// appgen: the CorvoNet application generator. The entry point picks a front-end;
// the program itself reads no argument.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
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
#include "netmail/delivery.h"
#include "netmail/settings.h"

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

// The netmail asked for on the command line, checked against its folder and completed
// from the network's settings file (read after entering --folder, as the data files
// are). Nothing, with `problem` set, when it cannot work.
std::optional<appgen::NetmailPlan> PlanNetmail(const appgen::Options& options,
                                               std::string& problem) {
  using namespace appgen;
  NetmailSettings settings;
  try {
    settings = LoadNetmailSettings();
  } catch (const SettingsError& error) {
    problem = std::string("the netmail settings ") + error.what();
    return std::nullopt;
  }
  auto plan = MakeNetmailPlan(options.netmail, settings, "appgen " APPGEN_VERSION, problem);
  if (plan && options.frontEnd == FrontEnd::Door && !plan->from) {
    problem = "as a door, --netmail and --outbound need --from, the hub's own address";
    return std::nullopt;
  }
  return plan;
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
  // The netmail folders are named from where appgen was started, before --folder.
  NetmailRequest request = options->netmail;
  for (std::string* folder : {&request.netmailFolder, &request.outboundFolder}) {
    std::error_code error;
    if (!folder->empty()) *folder = std::filesystem::absolute(*folder, error).string();
  }
  if (!options->folder.empty() && !EnterFolder(options->folder, problem)) {
    std::cerr << "appgen: " << problem << '\n';
    return 2;
  }
  std::optional<NetmailPlan> netmail;
  // A door never writes to standard error (it may be the caller's screen): its netmail
  // problem goes to the caller and the log instead.
  std::string doorNetmailProblem;
  if (request.Wanted()) {
    Options resolved = *options;
    resolved.netmail = request;
    netmail = PlanNetmail(resolved, problem);
    if (!netmail && options->frontEnd == FrontEnd::Door) {
      doorNetmailProblem = problem;
    } else if (!netmail) {
      std::cerr << "appgen: " << Printable(problem) << '\n';
      return 2;
    }
  }
  // The program is handed to the front-end; what it saved comes back here.
  std::vector<SavedApplication> saved;
  const ApplicationSink keep = [&](const SavedApplication& application) {
    saved.push_back(application);
  };
  // The terminal as it can be shown: full screen, or plain text where that is wanted.
  const auto inTerminal = [&] {
    return PlainWanted(*options) ? RunPlainInTerminal(*options, RunAppgen, keep)
                                 : RunInTerminal(*options, RunAppgen, keep);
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
      code = inTerminal();
      break;
    case FrontEnd::Door:
      return RunAsDoor(*options, RunAppgen, netmail, doorNetmailProblem);
    case FrontEnd::Automatic:
      // One start of the display system: the window when it opens, else the terminal.
      code = RunInWindow(*options, RunAppgen, keep, inTerminal);
      break;
  }
  if (options->verbose)
    for (const SavedApplication& application : saved)
      std::cerr << "appgen: application saved as " << Printable(application.name) << '\n';
  // Once the program's screen has gone: one line for each application sent on.
  if (netmail)
    for (const SavedApplication& application : saved)
      std::cerr << "appgen: "
                << Printable(
                       DeliverApplication(*netmail, application.name, application.lines).summary)
                << '\n';
  return code;
}
