// What the environment says about the terminal.

#include "hosts/terminal/profile.h"

#include <gtest/gtest.h>

#include <map>

namespace appgen {
namespace {

// Turns the map into the environment lookup: a missing name gives nullopt rather than an empty
// string. The cp437 flag is passed through and decides the encoding.
TerminalProfile Detect(std::map<std::string, std::string> variables, bool cp437 = false) {
  return DetectProfile(
      [&variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
      },
      cp437);
}

// COLORTERM of truecolor or 24bit gives 24-bit colour, as does a TERM ending in -direct. Other
// COLORTERM values leave TERM to decide, so 256 colours stay 256. Without TERM the result is
// sixteen colours.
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

// APPGEN_GRAPHICS overrides detection in both directions. TMUX set rules out kitty even when
// KITTY_WINDOW_ID is present. Plain xterm gets half blocks with askForSixel set, so the probe's
// answer decides sixels.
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

// TakeAnswers folds the probe's answers into the profile read from the environment. For xterm, a
// colour count of 16777216 gives 24-bit colour even without directColour, while a count of 8 never
// drops it below 256. vt220 rises from sixteen to 256 only on an answer of 256.
TEST(TerminalProfile, TermAndAnswersGiveColoursAndPictures) {
  struct Answers {
    bool directColour = false;
    int colours = 0;
    bool sixel = false;
  };
  struct Case {
    std::map<std::string, std::string> variables;
    Answers answers;
    bool pixelsKnown;
    ColourMode colours;
    GraphicsProtocol graphics;
  };
  const Case cases[] = {
      // xterm-compatible terminals have 256 colours whatever TERM says and whether they
      // answer or not; 24-bit when they show they take it.
      {{{"TERM", "xterm"}}, {}, true, ColourMode::Xterm256, GraphicsProtocol::HalfBlocks},
      {{{"TERM", "mlterm"}}, {}, true, ColourMode::Xterm256, GraphicsProtocol::HalfBlocks},
      {{{"TERM", "xterm"}}, {true, 256}, true, ColourMode::TrueColour,
       GraphicsProtocol::HalfBlocks},
      {{{"TERM", "xterm"}}, {false, 16777216}, true, ColourMode::TrueColour,
       GraphicsProtocol::HalfBlocks},
      {{{"TERM", "xterm"}}, {false, 8}, true, ColourMode::Xterm256, GraphicsProtocol::HalfBlocks},
      // Others by their answers.
      {{{"TERM", "vt220"}}, {}, true, ColourMode::Ansi16, GraphicsProtocol::HalfBlocks},
      {{{"TERM", "vt220"}}, {false, 256}, true, ColourMode::Xterm256,
       GraphicsProtocol::HalfBlocks},
      {{{"TERM", "linux"}}, {}, true, ColourMode::Ansi16, GraphicsProtocol::HalfBlocks},
      {{{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, {}, true, ColourMode::TrueColour,
       GraphicsProtocol::HalfBlocks},
      // Sixels when listed and the cell size in pixels can be worked out.
      {{{"TERM", "xterm"}}, {false, 0, true}, true, ColourMode::Xterm256, GraphicsProtocol::Sixel},
      {{{"TERM", "xterm"}}, {false, 0, true}, false, ColourMode::Xterm256,
       GraphicsProtocol::HalfBlocks},
      {{{"TERM", "xterm"}, {"APPGEN_GRAPHICS", "blocks"}}, {false, 0, true}, true,
       ColourMode::Xterm256, GraphicsProtocol::HalfBlocks},
      {{{"TERM", "xterm-kitty"}}, {true, 256, true}, true, ColourMode::TrueColour,
       GraphicsProtocol::Kitty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.variables));
    TerminalProfile profile = Detect(c.variables);
    // Only three fields are set; answered and cterm keep their defaults.
    TerminalCapabilities answers;
    answers.directColour = c.answers.directColour;
    answers.colours = c.answers.colours;
    answers.sixel = c.answers.sixel;
    TakeAnswers(profile, answers, c.pixelsKnown);
    EXPECT_EQ(profile.colours, c.colours);
    EXPECT_EQ(profile.graphics, c.graphics);
  }
}

// A BBS caller's terminal keeps its sixteen colours, and moves rows in a scrolling region
// once it has said what it is: CTerm by inserting lines, others by reverse index.
TEST(TerminalProfile, BbsTerminalsScrollOnceTheyHaveSaidWhatTheyAre) {
  // AnsiBbs colours are kept whatever the answers say. Scrolling stays None until the terminal has
  // answered, and the kind of scrolling depends on cterm.
  struct Case {
    bool answered;
    bool cterm;
    RowScrolling scrolling;
  };
  for (const Case& c : {Case{false, false, RowScrolling::None},
                        Case{true, false, RowScrolling::ReverseIndex},
                        Case{true, true, RowScrolling::InsertLine}}) {
    TerminalProfile profile;
    profile.colours = ColourMode::AnsiBbs;
    TerminalCapabilities answers;
    answers.answered = c.answered;
    answers.cterm = c.cterm;
    // Even a terminal that claims direct colour keeps AnsiBbs, which the second check confirms.
    answers.directColour = c.answered;
    TakeAnswers(profile, answers, true);
    EXPECT_EQ(profile.scrolling, c.scrolling) << c.answered << c.cterm;
    EXPECT_EQ(profile.colours, ColourMode::AnsiBbs);
  }
}

// vt100 is probed like xterm. Both linux and an unset TERM get no probe.
TEST(TerminalProfile, WhoIsAskedAtStart) {
  EXPECT_EQ(Detect({{"TERM", "xterm"}}).probe, ProbeQueries::Full);
  EXPECT_EQ(Detect({{"TERM", "vt100"}}).probe, ProbeQueries::Full);
  // The Linux console shows control strings it does not know as text.
  EXPECT_EQ(Detect({{"TERM", "linux"}}).probe, ProbeQueries::None);
  EXPECT_EQ(Detect({}).probe, ProbeQueries::None);
  EXPECT_FALSE(Detect({{"TERM", "linux"}}).lightGreyNearWhite) << "VGA's own colours";
  EXPECT_TRUE(Detect({{"TERM", "xterm"}}).lightGreyNearWhite);
}

// ESCDELAY is read in milliseconds. A value that is not a number falls back to the 25 ms default.
TEST(TerminalProfile, EscDelayAndEncoding) {
  EXPECT_EQ(Detect({}).escapeDelay, 25 * kMillisecond);
  EXPECT_EQ(Detect({{"ESCDELAY", "100"}}).escapeDelay, 100 * kMillisecond);
  EXPECT_EQ(Detect({{"ESCDELAY", "soon"}}).escapeDelay, 25 * kMillisecond);
  EXPECT_EQ(Detect({}).encoding, OutputEncoding::Utf8);
  EXPECT_EQ(Detect({}, true).encoding, OutputEncoding::Cp437);
}

}  // namespace
}  // namespace appgen
