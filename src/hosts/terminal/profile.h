#pragma once
// What the terminal can do, as its environment tells: colours, graphics, Esc delay.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/terminal/picture.h"
#include "hosts/terminal/screen_painter.h"
#include "pc/clock.h"

namespace appgen {

struct TerminalProfile {
  ColourMode colours = ColourMode::Ansi16;
  OutputEncoding encoding = OutputEncoding::Utf8;
  GraphicsProtocol graphics = GraphicsProtocol::HalfBlocks;
  // Ask the terminal for its device attributes and take sixels if it lists them.
  bool askForSixel = false;
  // How long a lone Esc waits for the rest of a sequence.
  Nanoseconds escapeDelay = 25 * kMillisecond;
};

// Looks up an environment variable.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The environment of this process.
std::optional<std::string> ProcessEnvironment(std::string_view name);

// COLORTERM truecolor or 24bit: 24-bit colour; a TERM with "256color": the xterm 256
// colours; otherwise the 16 ANSI colours. The kitty terminal (TERM xterm-kitty, or
// KITTY_WINDOW_ID outside tmux and screen) gets kitty graphics; other terminals half
// blocks, or sixels if they say they have them; APPGEN_GRAPHICS=blocks|sixel|kitty
// decides instead. ESCDELAY (milliseconds) sets the Esc delay.
TerminalProfile DetectProfile(const Environment& environment, bool cp437Output);

}  // namespace appgen
