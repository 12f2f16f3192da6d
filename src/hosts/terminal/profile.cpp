/*
 * Works out a TerminalProfile from environment variables at start, then lifts it by the terminal's
 * answers to its probe. DetectProfile takes colours from COLORTERM and TERM, graphics from
 * APPGEN_GRAPHICS or kitty's variables, and the Esc delay from ESCDELAY. TakeAnswers raises
 * colours and may turn half blocks into sixels. The environment comes as a function, so a lookup
 * other than the process's own can be given.
 */
#include "hosts/terminal/profile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace appgen {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// TERM names of terminals that take xterm's 256 colours, though the name may not say so.
constexpr std::array<std::string_view, 12> kXtermCompatible = {
    "xterm", "mlterm", "vte", "gnome", "konsole", "putty", "alacritty",
    "foot",  "wezterm", "contour", "screen", "tmux"};

bool XtermCompatible(std::string_view term) {
  // A prefix match, so "xterm-256color" and "tmux-256color" both count.
  return std::any_of(kXtermCompatible.begin(), kXtermCompatible.end(),
                     [term](std::string_view name) { return term.starts_with(name); });
}

}  // namespace

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  // An unset variable gives nullopt; a variable set to empty gives an empty string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

TerminalProfile DetectProfile(const Environment& environment, bool cp437Output) {
  TerminalProfile profile;
  profile.encoding = cp437Output ? OutputEncoding::Cp437 : OutputEncoding::Utf8;
  // Lowercased, so "XTERM" and "xterm" compare alike; unset variables read as empty.
  const std::string term = Lower(environment("TERM").value_or(""));
  const std::string colorterm = Lower(environment("COLORTERM").value_or(""));

  // This is tested first, so "xterm-direct" gets 24-bit colour though it also starts with "xterm".
  if (colorterm == "truecolor" || colorterm == "24bit" || term.ends_with("-direct")) {
    profile.colours = ColourMode::TrueColour;
  } else if (term.find("256col") != std::string::npos || XtermCompatible(term)) {
    profile.colours = ColourMode::Xterm256;
  }
  // The Linux console has VGA's colours, and takes no control strings.
  const bool linuxConsole = term == "linux";
  profile.lightGreyNearWhite = !linuxConsole;
  profile.c1Controls = linuxConsole;
  if (!linuxConsole && !term.empty()) profile.probe = ProbeQueries::Full;

  const bool multiplexed =
      environment("TMUX").has_value() || term.starts_with("screen") || term.starts_with("tmux");
  const std::string asked = Lower(environment("APPGEN_GRAPHICS").value_or(""));
  // An explicit choice wins over detection and leaves askForSixel off.
  if (asked == "kitty") {
    profile.graphics = GraphicsProtocol::Kitty;
  } else if (asked == "sixel") {
    profile.graphics = GraphicsProtocol::Sixel;
  } else if (asked == "blocks") {
    profile.graphics = GraphicsProtocol::HalfBlocks;
  } else if (term == "xterm-kitty" ||
             (environment("KITTY_WINDOW_ID").has_value() && !multiplexed)) {
    profile.graphics = GraphicsProtocol::Kitty;
  } else {
    // The Linux console and dumb terminals never draw sixels; others may say they do.
    profile.askForSixel = !linuxConsole && !term.empty();
  }

  if (const auto delay = environment("ESCDELAY")) {
    int ms = 0;
    const auto [end, error] = std::from_chars(delay->data(), delay->data() + delay->size(), ms);
    // The whole value must be a non-negative integer: "30ms" or "-5" keep the default, and "50000"
    // is capped to 10 seconds.
    if (error == std::errc() && end == delay->data() + delay->size() && ms >= 0) {
      profile.escapeDelay = std::min(ms, 10'000) * kMillisecond;
    }
  }
  return profile;
}

void TakeAnswers(TerminalProfile& profile, const TerminalCapabilities& answers, bool pixelsKnown) {
  // A BBS caller's terminal keeps to the plain ANSI colours, whatever it answers.
  if (profile.colours == ColourMode::AnsiBbs) {
    profile.scrolling = !answers.answered ? RowScrolling::None
                        : answers.cterm   ? RowScrolling::InsertLine
                                          : RowScrolling::ReverseIndex;
    return;
  }
  constexpr int kDirectColours = 1 << 24;
  if (answers.directColour || answers.colours >= kDirectColours) {
    profile.colours = ColourMode::TrueColour;
  } else if (answers.colours >= 256) {
    // std::max compares by the enum's order and keeps an earlier choice that ranks above Xterm256.
    profile.colours = std::max(profile.colours, ColourMode::Xterm256);
  }
  // Sixels need the cell size in pixels to be laid over the cells.
  if (answers.sixel && profile.askForSixel && pixelsKnown &&
      profile.graphics == GraphicsProtocol::HalfBlocks) {
    profile.graphics = GraphicsProtocol::Sixel;
  }
}

}  // namespace appgen
