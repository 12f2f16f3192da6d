// What the terminal sends for each key, and the BIOS key a PC keyboard gives for it.

#include "hosts/terminal/key_decoder.h"

#include <gtest/gtest.h>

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
    {"\x1b[1;2A", 0x4800},
    {"\x1b[1;3B", 0x5000},
    {"\x1b[1;5C", 0x7400},
    {"\x1b[1;5D", 0x7300},
    {"\x1b[a", 0x4800},
    {"\x1bOd", 0x7300},  // rxvt Shift+Up, Ctrl+Left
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
  EXPECT_EQ(Words(Decode("\x1b\x1b[A")), (std::vector<std::uint16_t>{0x011B, 0x4800}));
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
  const auto out = Decode("\x1b[200~Line one\r\nTwo\x03\x1b[A\ttab\xc3\xa9\n\x1b[201~q");
  std::string typed;
  for (const TerminalInput& input : out) {
    ASSERT_EQ(input.kind, Kind::Key) << "no Ctrl+Break or cursor key from pasted text";
    typed += input.key.character == '\r' ? '|' : static_cast<char>(input.key.character);
  }
  EXPECT_EQ(typed, "Line one|Two\ttab\x82|q");
  EXPECT_TRUE(out.front().pasted);
  EXPECT_FALSE(out.back().pasted) << "typed after the paste ended";
  EXPECT_EQ(out[8].key, keys::kEnter);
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

TEST(KeyDecoder, Cp437InputTakesBytesAsCharacters) {
  EXPECT_EQ(Words(Decode("\x82\xe1", InputEncoding::Cp437)),
            (std::vector<std::uint16_t>{0x0082, 0x00E1}));
}

}  // namespace
}  // namespace appgen
