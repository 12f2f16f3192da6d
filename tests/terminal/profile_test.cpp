// What the environment says about the terminal.

#include "hosts/terminal/profile.h"

#include <gtest/gtest.h>

#include <map>

namespace appgen {
namespace {

TerminalProfile Detect(std::map<std::string, std::string> variables, bool cp437 = false) {
  return DetectProfile(
      [&variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      cp437);
}

TEST(TerminalProfile, ColoursFromColortermAndTerm) {
  struct Case {
    std::map<std::string, std::string> variables;
    ColourMode colours;
  };
  const Case cases[] = {
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}}, ColourMode::TrueColour},
      {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, ColourMode::TrueColour},
      {{{"TERM", "xterm-direct"}}, ColourMode::TrueColour},
      {{{"TERM", "tmux-256color"}}, ColourMode::Xterm256},
      {{{"TERM", "screen-256color"}, {"COLORTERM", "yes"}}, ColourMode::Xterm256},
      {{{"TERM", "linux"}}, ColourMode::Ansi16},
      {{{"TERM", "vt100"}}, ColourMode::Ansi16},
      {{}, ColourMode::Ansi16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(c.variables).colours, c.colours) << ::testing::PrintToString(c.variables);
  }
}

TEST(TerminalProfile, GraphicsAreDetectedConservatively) {
  EXPECT_EQ(Detect({{"TERM", "xterm-kitty"}}).graphics, GraphicsProtocol::Kitty);
  EXPECT_EQ(Detect({{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "1"}}).graphics,
            GraphicsProtocol::Kitty);
  // Inside tmux the kitty protocol does not get through.
  EXPECT_EQ(
      Detect({{"TERM", "tmux-256color"}, {"KITTY_WINDOW_ID", "1"}, {"TMUX", "/tmp/x"}}).graphics,
      GraphicsProtocol::HalfBlocks);
  const TerminalProfile xterm = Detect({{"TERM", "xterm-256color"}});
  EXPECT_EQ(xterm.graphics, GraphicsProtocol::HalfBlocks);
  EXPECT_TRUE(xterm.askForSixel) << "sixels only if the terminal says it has them";
  EXPECT_FALSE(Detect({{"TERM", "linux"}}).askForSixel);
  EXPECT_EQ(Detect({{"TERM", "xterm-kitty"}, {"APPGEN_GRAPHICS", "blocks"}}).graphics,
            GraphicsProtocol::HalfBlocks);
  EXPECT_EQ(Detect({{"TERM", "xterm"}, {"APPGEN_GRAPHICS", "sixel"}}).graphics,
            GraphicsProtocol::Sixel);
}

TEST(TerminalProfile, EscDelayAndEncoding) {
  EXPECT_EQ(Detect({}).escapeDelay, 25 * kMillisecond);
  EXPECT_EQ(Detect({{"ESCDELAY", "100"}}).escapeDelay, 100 * kMillisecond);
  EXPECT_EQ(Detect({{"ESCDELAY", "soon"}}).escapeDelay, 25 * kMillisecond);
  EXPECT_EQ(Detect({}).encoding, OutputEncoding::Utf8);
  EXPECT_EQ(Detect({}, true).encoding, OutputEncoding::Cp437);
}

}  // namespace
}  // namespace appgen
