// appgen: the CorvoNet application generator. The entry point picks a front-end;
// the program itself reads no argument.

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/script/script.h"

namespace {

constexpr std::string_view kUsage = R"(Usage: appgen [OPTION]
The CorvoNet application generator. Run it in a folder holding its data files
(corvo.dat corvo.pal broadway.fnt computer.fnt corvo.txt bases.txt); a completed
application is saved there, named after the BBS's telephone number.

Options:
  --script FILE   run against a key script (no real time) and write its snapshots
  --help          show this help and end
  --version       show the version and end

Key script: one step a line; a line starting with # is a comment.
  key NAME...     Esc Enter Up Down Left Right Home End PgUp PgDn Backspace Tab
                  Space F1-F10 KP0-KP9 Ctrl+M Ctrl+A-Z Ctrl+Break, a letter or digit
  text TEXT       type the rest of the line (UTF-8, mapped to code page 437)
  wait MS         let MS milliseconds of emulated time pass
  snap FILE       write a snapshot: .txt characters, .bin raw cells, .png picture
When the script has run out and the program waits for a key, the run ends with
exit code 124; otherwise the exit code is the program's.
)";

int Usage(std::string_view problem) {
  std::cerr << "appgen: " << problem << "\nTry 'appgen --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "appgen " << APPGEN_VERSION << '\n';
    return 0;
  }
  if (args.size() == 2 && args[0] == "--script") {
    try {
      return appgen::RunScripted(appgen::LoadScript(std::string(args[1])));
    } catch (const appgen::ScriptError& error) {
      std::cerr << "appgen: " << error.what() << '\n';
      return 2;
    }
  }
  if (args.empty()) {
    return Usage("no interactive front-end is built yet; run a key script with --script FILE");
  }
  return Usage("unknown option '" + std::string(args[0]) + "'");
}
