#pragma once
// What the terminal can do, as its environment tells: colours, graphics, Esc delay.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/input/probe.h"
#include "hosts/terminal/link_pacer.h"
#include "hosts/terminal/picture/picture.h"
#include "hosts/terminal/text/screen_painter.h"
#include "pc/clock.h"

namespace appgen {

struct TerminalProfile {
  ColourMode colours = ColourMode::Ansi16;
  OutputEncoding encoding = OutputEncoding::Utf8;
  // Code page 437 bytes 80h-9Fh are C1 controls to the terminal, not letters (the Linux
  // console takes 9Bh as CSI): they go as look-alikes.
  bool c1Controls = false;
  GraphicsProtocol graphics = GraphicsProtocol::HalfBlocks;
  // What to ask the terminal at start.
  ProbeQueries probe = ProbeQueries::None;
  // Also find the size from the cursor (for a terminal no pty gives the size of).
  bool probeSize = false;
  // Take sixels if the terminal lists them.
  bool askForSixel = false;
  // The terminal's light grey (ANSI 7) is almost white (xterm: E5E5E5), where VGA's is
  // AAAAAA: bright text must not go on it in 16 colours.
  bool lightGreyNearWhite = false;
  // SyncTERM's fonts, palette and sixel pictures where the probe finds CTerm with them (a
  // BBS door's caller).
  bool ctermExtras = false;
  // How rows that only moved are moved on the terminal (a BBS caller's terminal: as its
  // answers decide).
  RowScrolling scrolling = RowScrolling::ReverseIndex;
  // How long a lone Esc waits for the rest of a sequence.
  Nanoseconds escapeDelay = 25 * kMillisecond;
  // Bytes a second the link is taken to carry until answers measure it, or where they
  // never come: the caller's link rate where a BBS gives it.
  std::uint64_t assumedRate = LinkPacer::kUnansweredRate;
};

// Looks up an environment variable.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The environment of this process.
std::optional<std::string> ProcessEnvironment(std::string_view name);

// COLORTERM truecolor or 24bit: 24-bit colour; a TERM with "256color", or of a terminal
// that is xterm-compatible (they all have 256 colours, whatever their TERM says): the
// xterm 256 colours; otherwise the 16 ANSI colours. Terminals other than the Linux
// console are probed at start. The kitty terminal (TERM xterm-kitty, or
// KITTY_WINDOW_ID outside tmux and screen) gets kitty graphics; other terminals half
// blocks, or sixels if they say they have them; APPGEN_GRAPHICS=blocks|sixel|kitty
// decides instead. ESCDELAY (milliseconds) sets the Esc delay. The Linux console
// (TERM linux) takes bytes 80h-9Fh as controls.
TerminalProfile DetectProfile(const Environment& environment, bool cp437Output);

// Settles what the terminal's answers at start decide: 24-bit colours when it showed
// it takes them, 256 when its terminfo counts as many; sixel pictures when it lists them
// and the window's size in pixels is known (`pixelsKnown`). A BBS caller's terminal that
// answered what it is gets scrolling regions (a terminal that answers is a VT100's kin;
// CTerm inserts lines instead of taking reverse index).
void TakeAnswers(TerminalProfile& profile, const TerminalCapabilities& answers, bool pixelsKnown);

}  // namespace appgen
