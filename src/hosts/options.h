#pragma once
// The front-end's command-line options (the program itself reads none).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/delivery.h"

namespace appgen {

enum class FrontEnd { Automatic, Window, Terminal, Script, Door };

// What a door is told on its command line, over what the drop file says.
struct DoorOptions {
  std::string dropFile;              // --door DROPFILE
  std::optional<int> socket;         // --socket FD
  std::optional<bool> telnet;        // --telnet on|off (on for a socket unless off)
  bool utf8 = false;                 // --charset utf8 (code page 437 otherwise)
  std::optional<int> rows;           // --rows N
  std::optional<int> minutes;        // --minutes N
  int idleMinutes = 5;               // --idle MINUTES
  std::string logFile = "appgen-door.log";  // --log FILE
  bool logNamed = false;             // --log was given: a link there is followed
};

struct Options {
  FrontEnd frontEnd = FrontEnd::Automatic;
  std::string scriptFile;      // --script FILE
  std::string folder;          // --folder DIR
  bool integerScale = false;   // --integer-scale (window)
  bool cp437Output = false;    // --cp437 (terminal)
  bool plain = false;          // --plain (terminal or door): a linear text dialogue
  bool verbose = false;        // --verbose (window)
  DoorOptions door;            // --door and the options that go with it
  NetmailRequest netmail;      // --netmail or --outbound and the options that go with them
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; on a mistake returns nothing and sets
// `problem` to a one-line explanation.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& problem);

extern const char* const kUsage;

// `text` as it may be shown on a terminal: control bytes (C0, DEL, and C1 whether raw or
// UTF-8 encoded) written as \xNN, so that a message quoting outside input cannot move
// the cursor, retitle the window or clear the screen; the backslash itself as \x5c, so
// that every \x in the result is one of these; and the bytes of the characters that
// show nothing but turn or hide the text around them (U+202E and the other marks of
// writing direction, the zero-width characters, U+2028 and U+2029) each as \xNN.
std::string Printable(std::string_view text);

// Outside input quoted in a message: Printable, and cut after `mostBytes` bytes of the
// input with "..." to show it was.
std::string Quoted(std::string_view text, std::size_t mostBytes);

}  // namespace appgen
