#pragma once
// The front-end's command-line options (the program itself reads none).

#include <optional>
#include <string>
#include <vector>

namespace appgen {

enum class FrontEnd { Automatic, Window, Terminal, Script };

struct Options {
  FrontEnd frontEnd = FrontEnd::Automatic;
  std::string scriptFile;      // --script FILE
  bool integerScale = false;   // --integer-scale (window)
  bool cp437Output = false;    // --cp437 (terminal)
  bool verbose = false;        // --verbose (window)
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; on a mistake returns nothing and sets
// `problem` to a one-line explanation.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& problem);

extern const char* const kUsage;

}  // namespace appgen
