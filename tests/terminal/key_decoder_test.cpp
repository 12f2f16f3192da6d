// What the terminal sends for each key, and the BIOS key a PC keyboard gives for it.

#include "hosts/terminal/input/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/keyboard_layout.h"

namespace appgen {
namespace {

using Kind = TerminalInput::Kind;
using namespace std::literals;

std::vector<TerminalInput> Decode(std::string_view bytes,
                                  InputEncoding encoding = InputEncoding::Utf8) {
  KeyDecoder decoder(encoding);
  std::vector<TerminalInput> out;
  decoder.Feed(bytes, out);
  if (decoder.Waiting()) decoder.Timeout(out);
  return out;
}

std::vector<std::uint16_t> Words(const std::vector<TerminalInput>& inputs) {
  std::vector<std::uint16_t> words;
  for (const TerminalInput& input : inputs) {
    words.push_back(input.kind == Kind::Key ? input.key.Word() : std::uint16_t{0xFFFF});
  }
  return words;
}

struct Case {
  const char* bytes;
  std::uint16_t word;  // int 16h AH=00h: scan code << 8 | character
};

// One key each; the sequences of xterm, VT220, rxvt, the Linux console, tmux and the
// BBS terminals.
constexpr Case kSingleKeys[] = {
    // Arrows, normal and application cursor mode, and with xterm modifiers.
    {"\x1b[A", 0x4800},
    {"\x1b[B", 0x5000},
    {"\x1b[C", 0x4D00},
    {"\x1b[D", 0x4B00},
    {"\x1bOA", 0x4800},
    {"\x1bOB", 0x5000},
    {"\x1bOC", 0x4D00},
    {"\x1bOD", 0x4B00},
    {"\x1b[1;4A", 0x4800},
    {"\x1b[1;3C", 0x4D00},
    {"\x1b[1;5C", 0x7400},
    {"\x1b[1;5D", 0x7300},
    {"\x1bOd", 0x7300},  // rxvt Ctrl+Left
    // Home and End in all their forms.
    {"\x1b[H", 0x4700},
    {"\x1b[1~", 0x4700},
    {"\x1b[7~", 0x4700},
    {"\x1bOH", 0x4700},
    {"\x1b[1;5H", 0x7700},
    {"\x1b[F", 0x4F00},
    {"\x1b[4~", 0x4F00},
    {"\x1b[8~", 0x4F00},
    {"\x1bOF", 0x4F00},
    {"\x1b[K", 0x4F00},
    {"\x1b[1;5F", 0x7500},
    // Page Up and Down, Insert and Delete.
    {"\x1b[5~", 0x4900},
    {"\x1b[V", 0x4900},
    {"\x1b[5;5~", 0x8400},
    {"\x1b[5^", 0x8400},
    {"\x1b[6~", 0x5100},
    {"\x1b[U", 0x5100},
    {"\x1b[6;5~", 0x7600},
    {"\x1b[2~", 0x5200},
    {"\x1b[@", 0x5200},
    {"\x1b[3~", 0x5300},
    // F1-F10: SS3 and CSI forms, the Linux console's, and with Shift, Ctrl and Alt.
    {"\x1bOP", 0x3B00},
    {"\x1bOQ", 0x3C00},
    {"\x1bOR", 0x3D00},
    {"\x1bOS", 0x3E00},
    {"\x1b[11~", 0x3B00},
    {"\x1b[12~", 0x3C00},
    {"\x1b[13~", 0x3D00},
    {"\x1b[14~", 0x3E00},
    {"\x1b[[A", 0x3B00},
    {"\x1b[[E", 0x3F00},
    {"\x1b[15~", 0x3F00},
    {"\x1b[17~", 0x4000},
    {"\x1b[18~", 0x4100},
    {"\x1b[19~", 0x4200},
    {"\x1b[20~", 0x4300},
    {"\x1b[21~", 0x4400},
    {"\x1b[1;2P", 0x5400},
    {"\x1b[1;5Q", 0x5F00},
    {"\x1b[15;3~", 0x6C00},
    {"\x1bO5S", 0x6100},
    // Keypad in application mode: the digits with Num Lock on, keypad Enter.
    {"\x1bOp", 0x5230},
    {"\x1bOq", 0x4F31},
    {"\x1bOr", 0x5032},
    {"\x1bOx", 0x4838},
    {"\x1bOy", 0x4939},
    {"\x1bOM", 0x1C0D},
    {"\x1bOk", 0x4E2B},
    {"\x1bOm", 0x4A2D},
    // Control keys.
    {"\x7f", 0x0E08},
    {"\x08", 0x0E08},
    {"\r", 0x1C0D},
    {"\n", 0x1C0D},
    {"\t", 0x0F09},
    {"\x1b[Z", 0x0F00},
    {"\x01", 0x1E01},
    {"\x1a", 0x2C1A},
    {"\x1c", 0x2B1C},
    {"\x00", 0x0300},
    // Text: ASCII with its US-layout scan code, UTF-8 to code page 437.
    {"a", 0x1E61},
    {"A", 0x1E41},
    {"1", 0x0231},
    {" ", 0x3920},
    {"~", 0x297E},
    {"\xc3\xa9", 0x0082},
    {"\xc3\x9f", 0x00E1},
    {"\xe2\x96\x88", 0x00DB},
};

TEST(KeyDecoder, EverySequenceGivesThePcKey) {
  for (const Case& c : kSingleKeys) {
    const std::string_view bytes(c.bytes,
                                 c.bytes[0] == 0 ? 1 : std::char_traits<char>::length(c.bytes));
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    EXPECT_EQ(Words(Decode(bytes)), std::vector<std::uint16_t>{c.word});
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
  for (const Case& c : kSingleKeys) {
    const std::string_view bytes(c.bytes,
                                 c.bytes[0] == 0 ? 1 : std::char_traits<char>::length(c.bytes));
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    for (char byte : bytes) decoder.Feed(std::string_view(&byte, 1), out);
    EXPECT_FALSE(decoder.Waiting()) << ::testing::PrintToString(std::string(bytes));
    EXPECT_EQ(Words(out), std::vector<std::uint16_t>{c.word})
        << ::testing::PrintToString(std::string(bytes));
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder decoder;
  std::vector<TerminalInput> out;
  decoder.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder.Waiting());
  decoder.Feed("[", out);  // still possibly a sequence
  EXPECT_TRUE(decoder.Waiting());
  decoder.Timeout(out);  // it was Esc, then '[' typed
  EXPECT_EQ(Words(out), (std::vector<std::uint16_t>{0x011B, 0x1A5B}));
  EXPECT_FALSE(decoder.Waiting());
}

TEST(KeyDecoder, KeysRunTogetherInOneRead) {
  EXPECT_EQ(Words(Decode("\x1b[B\x1b[Bx\r")),
            (std::vector<std::uint16_t>{0x5000, 0x5000, 0x2D78, 0x1C0D}));
  // Esc followed by a character that starts no sequence: the Esc key, then the character.
  EXPECT_EQ(Words(Decode("\x1bq")), (std::vector<std::uint16_t>{0x011B, 0x1071}));
  EXPECT_EQ(Words(Decode("\x1b\x1b[C")), (std::vector<std::uint16_t>{0x011B, 0x4D00}));
  // A client's CR LF (or CR NUL) is one Enter.
  EXPECT_EQ(Words(Decode("a\r\nb\r\0c"sv)),
            (std::vector<std::uint16_t>{0x1E61, 0x1C0D, 0x3062, 0x1C0D, 0x2E63}));
}

TEST(KeyDecoder, CtrlCIsCtrlBreak) {
  const auto out = Decode("x\x03y");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].kind, Kind::CtrlBreak);
}

TEST(KeyDecoder, UnknownAndBrokenSequencesGiveNoKey) {
  // F11, F12, keypad 5 without Num Lock, a focus report, a mouse report, a cursor
  // position report, garbage: nothing a PC keyboard sends.
  for (const char* bytes : {"\x1b[23~", "\x1b[24~", "\x1b[E", "\x1b[I", "\x1b[<0;3;4M",
                            "\x1b[12;40R", "\x1b[99~", "\x1b[1;2\xff", "\xff", "\xc3"}) {
    EXPECT_TRUE(Decode(bytes).empty()) << ::testing::PrintToString(std::string(bytes));
  }
  // A control character breaks a sequence and still counts.
  EXPECT_EQ(Words(Decode("\x1b[1\r")), std::vector<std::uint16_t>{0x1C0D});
  // Characters a PC cannot type are dropped, the rest of the text is kept.
  EXPECT_EQ(Words(Decode("a\xe2\x82\xacz")), (std::vector<std::uint16_t>{0x1E61, 0x2C7A}));
}

TEST(KeyDecoder, BracketedPasteIsTypedText) {
  const auto out = Decode("\x1b[200~Line one\r\nTwo\x1b[A\x1b[1;5A\x1bOB\ttab\xc3\xa9\n\x1b[201~q");
  std::string typed;
  for (const TerminalInput& input : out) {
    ASSERT_EQ(input.kind, Kind::Key) << "no cursor key from pasted text";
    typed += input.key.character == '\r' ? '|' : static_cast<char>(input.key.character);
  }
  EXPECT_EQ(typed, "Line one|Two\ttab\x82|q");
  EXPECT_TRUE(out.front().pasted);
  EXPECT_FALSE(out.back().pasted) << "typed after the paste ended";
  EXPECT_EQ(out[8].key, keys::kEnter);
}

TEST(KeyDecoder, CtrlCWorksWhateverIsUnfinished) {
  // A paste, a control sequence, control strings that never end.
  for (std::string_view bytes : {"\x1b[200~ab\x03", "\x1b[12;\x03", "\x1b]11;rgb:\x03",
                                 "\x1bP1+r52\x03", "\x1b_G\x03", "\x1bO\x03"}) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.Feed(bytes, out);
    ASSERT_FALSE(out.empty()) << ::testing::PrintToString(std::string(bytes));
    EXPECT_EQ(out.back().kind, Kind::CtrlBreak) << ::testing::PrintToString(std::string(bytes));
  }
}

TEST(KeyDecoder, APasteWithoutItsEndMarkerEndsWhenTheInputGoesQuiet) {
  KeyDecoder decoder;
  std::vector<TerminalInput> out;
  decoder.Feed("\x1b[200~abc", out);
  EXPECT_TRUE(decoder.InPaste());
  ASSERT_TRUE(decoder.Waiting()) << "the caller must know to time the paste out";
  EXPECT_FALSE(decoder.EscPending()) << "a paste waits the longer quiet time";
  decoder.Timeout(out);
  EXPECT_FALSE(decoder.InPaste());
  out.clear();
  decoder.Feed("\x1b[A\x1b[B", out);
  decoder.Feed("\x1b", out);
  decoder.Timeout(out);
  EXPECT_EQ(Words(out), (std::vector<std::uint16_t>{0x4800, 0x5000, 0x011B}));
  EXPECT_FALSE(out[0].pasted);
}

TEST(KeyDecoder, APasteEndsAtItsSizeWhateverArrives) {
  KeyDecoder decoder;
  std::vector<TerminalInput> out;
  decoder.Feed("\x1b[200~" + std::string(KeyDecoder::kMostPasteBytes, 'x') + "\x1b[A\x7f", out);
  EXPECT_FALSE(decoder.InPaste());
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(Words({out.end() - 2, out.end()}), (std::vector<std::uint16_t>{0x4800, 0x0E08}));
  EXPECT_FALSE(out.back().pasted);
}

TEST(KeyDecoder, PasteEndSplitAcrossReads) {
  KeyDecoder decoder;
  std::vector<TerminalInput> out;
  for (std::string_view part : {"\x1b[20", "0~ab\x1b", "[20", "1~", "c"}) decoder.Feed(part, out);
  EXPECT_EQ(Words(out), (std::vector<std::uint16_t>{0x1E61, 0x3062, 0x2E63}));
  EXPECT_FALSE(decoder.InPaste());
}

TEST(KeyDecoder, DeviceAttributesAnswerSaysWhetherSixelsAreDrawn) {
  const auto sixel = Decode("\x1b[?62;4;22c");
  ASSERT_EQ(sixel.size(), 1u);
  EXPECT_EQ(sixel[0].kind, Kind::DeviceAttributes);
  EXPECT_TRUE(sixel[0].sixel);
  const auto plain = Decode("\x1b[?1;2c");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(plain[0].sixel);
}

// What a stream of inputs came to, one line each: keys by their BIOS word, answers by kind.
std::string Summary(const std::vector<TerminalInput>& inputs) {
  std::string text;
  for (const TerminalInput& input : inputs) {
    switch (input.kind) {
      case Kind::Key: {
        char word[8];
        std::snprintf(word, sizeof word, "%04X", input.key.Word());
        text += word;
        break;
      }
      case Kind::CtrlBreak:
        text += "break";
        break;
      case Kind::DeviceAttributes:
        text += input.cterm ? "cterm" : input.sixel ? "da1+sixel" : "da1";
        break;
      case Kind::CtermFeatures:
        text += "features";
        break;
      case Kind::CtermFontState:
        text += "font state";
        break;
      case Kind::CursorPosition:
        text += "cpr " + std::to_string(input.row) + "," + std::to_string(input.column);
        break;
      case Kind::WindowReport:
        text += "window";
        break;
      case Kind::StatusString:
        text += (input.valid ? "status " : "no status ") + input.text;
        break;
      case Kind::Capability:
        text += (input.valid ? "cap " : "no cap ") + input.text + "=" + input.value;
        break;
      case Kind::TerminalName:
        text += "name " + input.text;
        break;
      case Kind::ViewScroll:
        text += "scroll " + std::to_string(input.rows);
        break;
    }
    text += '\n';
  }
  return text;
}

struct Answer {
  std::string bytes;
  std::string_view gives;  // Summary of what it decodes to; empty: nothing
};

// Answers terminals send to queries: consumed whole whatever their length, never keys.
const Answer kAnswers[] = {
    {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "da1\n"},  // xterm, 34 bytes
    {"\x1b[?63;1;2;3;4;6;8;9;15;16;29c", "da1+sixel\n"},    // xterm -ti vt340
    {"\x1b[?62;c", "da1\n"},
    {"\x1b[=67;84;101;114;109;1;316c", "cterm\n"},
    {"\x1b[<1;3;4;5c", "features\n"},
    {"\x1b[>41;379;0c", ""},  // secondary attributes
    {"\x1b[>1;10;0c", ""},
    {"\x1b[0n", ""},       // device status
    {"\x1b[24;80R", ""},   // a cursor report nobody asked for
    {"\x1b[?24;80;1R", ""},
    {"\x1b[4;600;800t", "window\n"},
    {"\x1b[?2026;2$y", ""},  // a mode report
    {"\x1b[?1u", ""},        // kitty's keyboard flags
    {"\x1bP>|XTerm(379)\x1b\\", "name XTerm(379)\n"},
    {"\x1bP1$r0;38:2::1:2:3m\x1b\\", "status 0;38:2::1:2:3m\n"},
    {"\x1bP0$r\x1b\\", "no status \n"},
    {"\x1bP1+r524742=382F382F38;436F=323536\x1b\\", "cap RGB=8/8/8\ncap Co=256\n"},
    {"\x1bP0+r524742\x1b\\", "no cap RGB=\n"},
    {"\x1bP!|7E4B4954\x1b\\", ""},  // tertiary attributes
    {"\x1b]11;rgb:0000/0000/0000\x1b\\", ""},
    {"\x1b]10;rgb:e5e5/e5e5/e5e5\x07", ""},
    {"\x1b]4;1;rgb:cdcd/0000/0000\x07", ""},
    {"\x1b_Gi=31;OK\x1b\\", ""},  // kitty graphics
    {"\x1b^private\x1b\\", ""},
    {"\x1b]52;c;" + std::string(3000, 'A') + "\x07", ""},
    {"\x1b[?" + std::string(600, '1') + ";4c", ""},  // too long to trust: dropped whole
    {"\x1b[" + std::string(100, ';') + "m", ""},
};

TEST(KeyDecoder, AnswersAreConsumedWholeHoweverTheyArrive) {
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(::testing::PrintToString(answer.bytes.substr(0, 60)));
    const std::string mixed = "x" + answer.bytes + "\x1b[By";
    const std::string keysAround = "2D78\n" + std::string(answer.gives) + "5000\n1579\n";
    EXPECT_EQ(Summary(Decode(answer.bytes)), answer.gives);
    EXPECT_EQ(Summary(Decode(mixed)), keysAround);
    // Split in two at every byte, and a byte at a time.
    for (std::size_t split = 1; split < mixed.size(); ++split) {
      KeyDecoder decoder;
      std::vector<TerminalInput> out;
      decoder.Feed(std::string_view(mixed).substr(0, split), out);
      decoder.Feed(std::string_view(mixed).substr(split), out);
      EXPECT_FALSE(decoder.Waiting());
      ASSERT_EQ(Summary(out), keysAround) << "split at " << split;
    }
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    for (char byte : mixed) decoder.Feed(std::string_view(&byte, 1), out);
    EXPECT_EQ(Summary(out), keysAround);
  }
}

TEST(KeyDecoder, AnswersCarryTheirParameters) {
  const auto xterm = Decode("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
  ASSERT_EQ(xterm.size(), 1u);
  EXPECT_EQ(xterm[0].parameters,
            (std::vector<int>{64, 1, 2, 6, 9, 15, 16, 17, 18, 21, 22, 28}));
  const auto cterm = Decode("\x1b[=67;84;101;114;109;1;316c");
  ASSERT_EQ(cterm.size(), 1u);
  EXPECT_EQ(cterm[0].parameters, (std::vector<int>{67, 84, 101, 114, 109, 1, 316}));
  const auto features = Decode("\x1b[<1;3;4;5c");
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].parameters, (std::vector<int>{1, 3, 4, 5}));
  const auto window = Decode("\x1b[6;20;10t");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0].parameters, (std::vector<int>{6, 20, 10}));
  const auto fonts = Decode("\x1b[=1;43;99;0;0;0;0n");
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].kind, Kind::CtermFontState);
  EXPECT_EQ(fonts[0].parameters, (std::vector<int>{1, 43, 99, 0, 0, 0, 0}));
  // "=" answers that are not CTerm's, and a "?" answer to "=" are not taken for it; a mode
  // report (ESC[=2;...n) is not a font state.
  EXPECT_TRUE(Decode("\x1b[=1;2c").empty());
  EXPECT_TRUE(Decode("\x1b[=2;31n").empty());
  EXPECT_TRUE(Decode("\x1b[=1n").empty());
}

TEST(KeyDecoder, CursorReportsOnlyWhileOneIsExpected) {
  KeyDecoder decoder;
  std::vector<TerminalInput> out;
  decoder.Feed("\x1b[1;5R", out);  // Ctrl+F3 in xterm
  decoder.ExpectCursorReport();
  decoder.ExpectCursorReport();
  decoder.Feed("\x1b[25;8", out);
  decoder.Feed("0Ra\x1b[1;5R\x1b[1;5R", out);
  EXPECT_EQ(Summary(out), "6000\ncpr 25,80\n1E61\ncpr 1,5\n6000\n");
  out.clear();
  decoder.ExpectCursorReport();
  decoder.ForgetCursorReports();
  decoder.Feed("\x1b[1;5R", out);
  EXPECT_EQ(Summary(out), "6000\n");
}

TEST(KeyDecoder, AnUnfinishedSequenceIsDroppedWhenTheInputGoesQuiet) {
  // Only a lone Esc (or Esc and the first byte of a sequence) waits for the Esc delay;
  // anything longer is a terminal's, and is given the quiet time, then dropped.
  for (std::string_view bytes : {"\x1b[?64;1;2", "\x1b]11;rgb:00", "\x1bP1+r52", "\x1b[12;4",
                                 "\x1b_Gi=1\x1b", "\x1bO5"}) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.Feed(bytes, out);
    EXPECT_TRUE(decoder.Waiting()) << ::testing::PrintToString(std::string(bytes));
    EXPECT_FALSE(decoder.EscPending()) << ::testing::PrintToString(std::string(bytes));
    decoder.Timeout(out);
    decoder.Feed("q", out);
    EXPECT_EQ(Summary(out), "1071\n") << ::testing::PrintToString(std::string(bytes));
  }
  for (std::string_view bytes : {"\x1b", "\x1b[", "\x1bO"}) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    decoder.Feed(bytes, out);
    EXPECT_TRUE(decoder.EscPending()) << ::testing::PrintToString(std::string(bytes));
  }
}

TEST(KeyDecoder, AnEscInsideAnUnfinishedStringStartsWhatFollows) {
  // A string cut off by a key: the key still counts.
  EXPECT_EQ(Summary(Decode("\x1b]11;rgb\x1b[B")), "5000\n");
  EXPECT_EQ(Summary(Decode("\x1bP1$r\x18q")), "1071\n");  // CAN ends it
}

TEST(KeyDecoder, Cp437InputTakesBytesAsCharacters) {
  EXPECT_EQ(Words(Decode("\x82\xe1", InputEncoding::Cp437)),
            (std::vector<std::uint16_t>{0x0082, 0x00E1}));
}

TEST(KeyDecoder, WheelAndShiftOrAltArrowsMoveTheWindowAndAreNoKeys) {
  struct ScrollCase {
    const char* bytes;
    int rows;  // 0: nothing at all
  };
  constexpr ScrollCase kCases[] = {
      {"\x1b[1;2A", -1},       {"\x1b[1;2B", 1},          {"\x1b[a", -1},  // rxvt Shift+Up
      {"\x1b[b", 1},           {"\x1b[<64;10;5M", -3},    {"\x1b[<65;1;1M", 3},
      {"\x1b[<68;1;1M", -3},   // with Shift
      {"\x1b[<0;5;5M", 0},     {"\x1b[<0;5;5m", 0},       // a click: not used
      {"\x1b[1;3A", -1},       {"\x1b[1;3B", 1},          // xterm's Alt+Up, Alt+Down
      {"\x1b\x1b[A", -1},      {"\x1b\x1b[B", 1},         // PuTTY's and rxvt's
  };
  for (const ScrollCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const std::vector<TerminalInput> out = Decode(c.bytes);
    if (c.rows == 0) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, Kind::ViewScroll);
    EXPECT_EQ(out[0].rows, c.rows);
  }
}

TEST(KeyDecoder, TwoEscsAreAltOnlyInOneReadBeforeUpOrDown) {
  using Words16 = std::vector<std::uint16_t>;
  constexpr std::uint16_t kEscWord = 0x011B;
  constexpr std::uint16_t kScroll = 0xFFFF;
  struct Reads {
    std::vector<std::string_view> reads;
    Words16 words;
  };
  const Reads kCases[] = {
      // Esc typed, then Up: two reads however soon, so the Esc leaves as it should.
      {{"\x1b", "\x1b[A"}, {kEscWord, 0x4800}},
      {{"\x1b\x1b", "[A"}, {kScroll}},  // split after the pair: still Alt
      {{"\x1b\x1b[", "B"}, {kScroll}},
      {{"x\x1b\x1b[Ay"}, {0x2D78, kScroll, 0x1579}},
      {{"\x1b\x1b\x1b[A"}, {kEscWord, kScroll}},
      // Anything else after two Escs is what it was: Esc, then the rest.
      {{"\x1b\x1bOA"}, {kEscWord, 0x4800}},
      {{"\x1b\x1b[1;2A"}, {kEscWord, kScroll}},
      {{"\x1b\x1b[6~"}, {kEscWord, 0x5100}},
      {{"\x1b\x1bq"}, {kEscWord, kEscWord, 0x1071}},
      {{"\x1b\x1b"}, {kEscWord, kEscWord}},            // then quiet
      {{"\x1b\x1b["}, {kEscWord, kEscWord, 0x1A5B}},   // then quiet
      {{"\x1b[200~\x1b\x1b[A\x1b[201~"}, {}},            // pasted: not keys at all
  };
  for (const Reads& c : kCases) {
    std::string all;
    for (std::string_view read : c.reads) all += std::string(read) + "|";
    SCOPED_TRACE(::testing::PrintToString(all));
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    for (std::string_view read : c.reads) decoder.Feed(read, out);
    if (decoder.Waiting()) decoder.Timeout(out);
    EXPECT_EQ(Words(out), c.words);
    EXPECT_FALSE(decoder.Waiting());
  }
}

TEST(KeyDecoder, CursorReportsAnswerQuestionsAndAreNeverKeys) {
  KeyDecoder decoder;
  std::vector<TerminalInput> out;
  decoder.ExpectCursorReport();
  decoder.ExpectCursorReport();
  // Split anywhere and mixed with keys; row 1 would otherwise be a modified F3.
  for (const char byte : "\x1b[1;5Rx\x1b[24;80R"sv) decoder.Feed(std::string_view(&byte, 1), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].kind, Kind::CursorPosition);
  EXPECT_EQ(out[0].row, 1);
  EXPECT_EQ(out[0].column, 5);
  EXPECT_EQ(out[1].key.character, 'x');
  EXPECT_EQ(out[2].kind, Kind::CursorPosition);
  EXPECT_EQ(out[2].row, 24);
  out.clear();
  decoder.Feed("\x1b[1;5R", out);  // not asked for: the key it has always been
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, Kind::Key);
}

}  // namespace
}  // namespace appgen
