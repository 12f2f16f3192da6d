#pragma once
// The front-end's command-line options (the program itself reads none).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

enum class FrontEnd { Automatic, Window, Terminal, Script };

struct Options {
  FrontEnd frontEnd = FrontEnd::Automatic;
  std::string scriptFile;      // --script FILE
  std::string folder;          // --folder DIR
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

// `text` as it may be shown on a terminal: control bytes (C0, DEL, and C1 whether raw or
// UTF-8 encoded) written as \xNN, so that a message quoting outside input cannot move
// the cursor, retitle the window or clear the screen.
std::string Printable(std::string_view text);

}  // namespace appgen
