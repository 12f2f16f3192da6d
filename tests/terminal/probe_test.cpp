// The questions asked of the terminal at start and what its answers tell, over a
// simulated terminal that answers after a delay or not at all.

#include "hosts/terminal/input/probe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "fake_terminal.h"

namespace appgen {
namespace {

using testing::FakeTerminal;

// Full's string must hold the colour-capability query and a 24-bit background that is set, read
// back with a settings request and reset, and it must end with the device attributes request. Door
// sends only that request. With the size flag, Door first saves the cursor, moves it to row and
// column 255, which leaves it at the bottom-right corner, asks for its position and restores it.
// None writes nothing and is done from the start.
TEST(Probe, AsksEachSetOfQuestionsWithDeviceAttributesLast) {
  const std::string full = Probe(ProbeQueries::Full).Queries();
  EXPECT_NE(full.find("\x1bP+q524742;436F\x1b\\"), std::string::npos) << "RGB and Co";
  EXPECT_NE(full.find("\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"), std::string::npos)
      << "a 24-bit colour set, read back and undone";
  EXPECT_TRUE(full.ends_with("\x1b[c"));
  EXPECT_EQ(Probe(ProbeQueries::Door).Queries(), "\x1b[c");
  EXPECT_EQ(Probe(ProbeQueries::Door, true).Queries(), "\x1b" "7\x1b[255;255H\x1b[6n\x1b" "8\x1b[c");
  EXPECT_EQ(Probe(ProbeQueries::None).Queries(), "");
  EXPECT_TRUE(Probe(ProbeQueries::None).Done());
}

// Delays add up: replies of {290 ms, 40 ms} deliver the second chunk at 330 ms, which is the end
// expected in that case.
struct Reply {
  std::string bytes;
  Nanoseconds delay;  // after the previous reply (the first: after the questions)
};

// One scripted terminal and what the probe must make of it; ends is the exact fake clock value
// after RunProbe returns.
struct Case {
  const char* name;
  ProbeQueries queries;
  bool askSize;
  std::vector<Reply> replies;
  Nanoseconds ends;  // when the probe stops waiting
  bool answered;
  bool directColour;
  int colours;
  bool sixel;
  std::string typed;  // characters of the keys typed meanwhile
};

// Where nothing answers, ends is the probe's deadline: 300 ms for Full and one second for Door
// asking the size. The reply that begins at 290 ms is still read until its final byte at 330 ms.
const Case kCases[] = {
    {"xterm with direct colour",
     ProbeQueries::Full,
     false,
     {{"\x1bP1+r524742=382F382F38;436F=323536\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\"
       "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       5 * kMillisecond}},
     5 * kMillisecond,
     true,
     true,
     256,
     false,
     ""},
    {"a VT340 that maps 24-bit colours to its palette",
     ProbeQueries::Full,
     false,
     {{"\x1bP0+r524742\x1b\\", kMillisecond},
      {"\x1bP1$r0;48;5;16m\x1b\\\x1b[?63;1;2;3;4;6;8;9;15;16;29c", kMillisecond}},
     2 * kMillisecond,
     true,
     false,
     0,
     true,
     ""},
    {"a terminal that does not answer", ProbeQueries::Full, false, {}, 300 * kMillisecond,
     false, false, 0, false, ""},
    {"an answer still arriving at the deadline is read to its end",
     ProbeQueries::Full,
     false,
     {{"\x1b[?64;1;2", 290 * kMillisecond}, {";4c", 40 * kMillisecond}},
     330 * kMillisecond,
     true,
     false,
     0,
     true,
     ""},
    {"keys typed meanwhile are kept",
     ProbeQueries::Full,
     false,
     {{"a", 10 * kMillisecond}, {"\x1b[?62;1cb", 10 * kMillisecond}},
     20 * kMillisecond,
     true,
     false,
     0,
     false,
     "ab"},
    {"a door's silent caller", ProbeQueries::Door, true, {}, kSecond, false, false, 0, false,
     ""},
};

// Each case replays only its scripted bytes and runs the probe until it is done or the deadline
// passes. It then checks the clock and the decoder, the capabilities read, and that bytes outside
// any answer come back in order as typed keys.
TEST(Probe, WaitsUntilDeviceAttributesOrTheDeadline) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal(80, 25);
    terminal.Answer(false);  // only the replies scripted here
    for (const Reply& reply : c.replies) terminal.Type(reply.bytes, reply.delay);
    KeyDecoder decoder;
    Probe probe(c.queries, c.askSize);
    const ProbeInput input = RunProbe(terminal, decoder, probe);
    EXPECT_EQ(terminal.Now(), c.ends);
    // Nothing may be left held in the decoder once the probe has returned.
    EXPECT_FALSE(decoder.Waiting());
    EXPECT_EQ(probe.Done(), c.answered);
    const TerminalCapabilities& result = probe.Result();
    EXPECT_EQ(result.answered, c.answered);
    EXPECT_EQ(result.directColour, c.directColour);
    EXPECT_EQ(result.colours, c.colours);
    EXPECT_EQ(result.sixel, c.sixel);
    std::string typed;
    // Each key is narrowed to a char; the cases type only ASCII letters.
    for (const TerminalInput& key : input.typed) typed += static_cast<char>(key.key.character);
    EXPECT_EQ(typed, c.typed);
    EXPECT_FALSE(input.events.closed);
  }
}

// The three replies come 20 ms apart, and each answers the question the probe wrote after reading
// the previous one.
TEST(Probe, ADoorAsksCtermForItsFeaturesAndTakesTheSizeFromTheCursor) {
  FakeTerminal terminal(80, 25);
  terminal.Answer(false);  // only the replies scripted here
  terminal.Type("\x1b[24;80R\x1b[=67;84;101;114;109;1;316c", 20 * kMillisecond);
  terminal.Type("\x1b[<1;3;4;5c", 20 * kMillisecond);
  terminal.Type("\x1b[=1;43;99;0;0;0;0n", 20 * kMillisecond);
  KeyDecoder decoder;
  Probe probe(ProbeQueries::Door, true);
  RunProbe(terminal, decoder, probe);
  EXPECT_TRUE(probe.Done());
  // Fonts can be loaded and chosen: where the next one may go.
  EXPECT_TRUE(terminal.written.ends_with("\x1b[<c\x1b[=1n"));
  EXPECT_EQ(probe.Result().ctermFontSlot, 43);
  const TerminalCapabilities& result = probe.Result();
  EXPECT_TRUE(result.cterm);
  EXPECT_EQ(result.ctermVersion, (std::vector<int>{1, 316}));
  EXPECT_EQ(result.ctermFeatures, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_TRUE(result.sixel) << "feature 4, pixel graphics";
  // The size comes from the cursor report 24;80, not from the fake terminal's own 80 by 25.
  EXPECT_EQ(result.rows, 24);
  EXPECT_EQ(result.columns, 80);
  // The size report was the one asked for; one more is Ctrl+F3 again.
  std::vector<TerminalInput> out;
  // The probe has already taken the one report it asked for, so this later sequence of the same
  // form decodes as a single key event.
  decoder.Feed("\x1b[1;5R", out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, TerminalInput::Kind::Key);
}

// With features 3 and 4 only, the written bytes stop after the feature question, and the font slot
// stays 0.
TEST(Probe, CtermWithoutLoadableFontsIsNotAskedForAFontSlot) {
  FakeTerminal terminal(80, 25);
  terminal.Answer(false);
  terminal.Type("\x1b[=67;84;101;114;109;1;316c", 20 * kMillisecond);
  terminal.Type("\x1b[<3;4c", 20 * kMillisecond);
  KeyDecoder decoder;
  Probe probe(ProbeQueries::Door);
  RunProbe(terminal, decoder, probe);
  EXPECT_TRUE(probe.Done());
  EXPECT_EQ(terminal.written, "\x1b[c\x1b[<c");
  EXPECT_EQ(probe.Result().ctermFontSlot, 0);
}

// A device attributes reply not in CTerm's form leads to no further question.
TEST(Probe, OtherTerminalsAreNotAskedForFeatures) {
  FakeTerminal terminal(80, 25);
  terminal.Answer(false);  // only the replies scripted here
  terminal.Type("\x1b[?62;22c", 20 * kMillisecond);
  KeyDecoder decoder;
  Probe probe(ProbeQueries::Door);
  RunProbe(terminal, decoder, probe);
  EXPECT_TRUE(probe.Done());
  EXPECT_EQ(terminal.written, "\x1b[c");
  EXPECT_FALSE(probe.Result().cterm);
}

// A hang-up ends the run with closed set. A signal ends it with the signal's number at 10 ms, well
// before Full's 300 ms deadline. One decoder serves both runs.
TEST(Probe, ALostTerminalOrASignalEndsTheWait) {
  FakeTerminal hungUp(80, 25);
  hungUp.Hangup(10 * kMillisecond);
  KeyDecoder decoder;
  Probe probe(ProbeQueries::Full);
  EXPECT_TRUE(RunProbe(hungUp, decoder, probe).events.closed);
  FakeTerminal signalled(80, 25);
  signalled.Signal(SIGTERM, 10 * kMillisecond);
  Probe again(ProbeQueries::Full);
  EXPECT_EQ(RunProbe(signalled, decoder, again).events.endSignal, SIGTERM);
  EXPECT_EQ(signalled.Now(), 10 * kMillisecond);
}

}  // namespace
}  // namespace appgen
