// SyncTERM's extensions: their byte forms, the fonts and palette a CTerm terminal is left
// with, the detection of a palette fade, and the sixel picture as a decoder reads it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/base64.h"
#include "hosts/terminal/cterm/cterm_extras.h"
#include "hosts/terminal/cterm/cterm_sequences.h"
#include "hosts/terminal/picture/palette_fade.h"
#include "hosts/terminal/picture/sixel.h"
#include "hosts/terminal/text/screen_painter.h"
#include "pc/adapter.h"

namespace appgen {
namespace {

TEST(CtermSequences, ByteForms) {
  std::array<std::uint8_t, kCtermFontBytes> blank{};
  struct Case {
    std::string got;
    std::string wanted;
  };
  // AssignFont writes the use (0 normal, 1 bright, 2 blink, 3 bright blink), then the slot, then "
  // D". SetPaletteColour writes each channel as two lowercase hex digits. UndoCtermExtras sends
  // the four uses back to slot 0, turns the bright font off, and resets the palette, in that
  // order.
  const Case cases[] = {
      {std::string(kAskCtermFeatures), "\x1b[<c"},
      {std::string(kAskFontState), "\x1b[=1n"},
      // 4096 bytes: 1365 groups of three and one byte over.
      {LoadFont(43, blank), "\x1bPCTerm:Font:43:" + std::string(5460, 'A') + "AA==\x1b\\"},
      {LoadFont(255, blank).substr(0, 18), "\x1bPCTerm:Font:255:A"},
      {AssignFont(FontUse::Normal, 43), "\x1b[0;43 D"},
      {AssignFont(FontUse::Bright, 44), "\x1b[1;44 D"},
      {AssignFont(FontUse::Blink, 0), "\x1b[2;0 D"},
      {AssignFont(FontUse::BrightBlink, 0), "\x1b[3;0 D"},
      {std::string(kBrightFontOn), "\x1b[?31h"},
      {std::string(kBrightFontOff), "\x1b[?31l"},
      {SetPaletteColour(1, 0xAA0000), "\x1b]4;1;rgb:aa/00/00\x1b\\"},
      {SetPaletteColour(14, 0x55FF0F), "\x1b]4;14;rgb:55/ff/0f\x1b\\"},
      {SetPaletteColour(0, 0x000000), "\x1b]4;0;rgb:00/00/00\x1b\\"},
      {std::string(kResetPalette), "\x1b]104\x1b\\"},
      {UndoCtermExtras(),
       "\x1b[0;0 D\x1b[1;0 D\x1b[2;0 D\x1b[3;0 D\x1b[?31l\x1b]104\x1b\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.wanted);
}

TEST(CtermSequences, Base64AsRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  // The last case traces as FF FE FD, split into 6-bit groups 63, 63, 59, 61, which give "//79".
  for (const auto& [text, wanted] : cases) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(Base64(bytes), wanted) << text;
  }
}

// Exchanges bits 0 and 2 of the colour: VGA 1 (001) becomes 4 (100), and VGA 12 (1100) becomes 9
// (1001). Doing it twice gives the colour back.
TEST(CtermSequences, AnsiOrderSwapsTheBlueAndRedBits) {
  // VGA 0-15 (black blue green cyan red magenta brown grey, then bright) in ANSI order.
  constexpr std::array<int, 16> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int vga = 0; vga < 16; ++vga) {
    EXPECT_EQ(AnsiColourIndex(vga), kAnsi[static_cast<std::size_t>(vga)]) << vga;
    EXPECT_EQ(AnsiColourIndex(AnsiColourIndex(vga)), vga);
  }
}

// Answers from a terminal that replied as CTerm, with the given feature numbers and the slot it
// reported free (43 unless given).
TerminalCapabilities Cterm(std::vector<int> features, int fontSlot = 43) {
  TerminalCapabilities answers;
  answers.answered = true;
  answers.cterm = true;
  answers.ctermFeatures = std::move(features);
  answers.ctermFontSlot = fontSlot;
  return answers;
}

// As the cases show: fonts come with features 1 and 5 together with a non-zero slot, the palette
// with 3, and pictures with 4 and 5 but not with 1 and 3 alone. 80x50, 132 columns, or a terminal
// that does not answer as CTerm turns all three off.
TEST(CtermExtras, EachExtraOnlyWithItsFeatureOnCtermAt80x25) {
  struct Case {
    const char* what;
    TerminalCapabilities answers;
    TerminalSize size;
    bool fonts, palette, pictures;
  };
  TerminalCapabilities xterm;
  xterm.answered = true;
  xterm.sixel = true;
  const Case cases[] = {
      {"everything", Cterm({1, 3, 4, 5}), {80, 25}, true, true, true},
      {"under the status line", Cterm({1, 3, 4, 5}), {80, 24}, true, true, true},
      {"80x50: 8x8 cells", Cterm({1, 3, 4, 5}), {80, 50}, false, false, false},
      {"132 columns", Cterm({1, 3, 4, 5}), {132, 25}, false, false, false},
      {"fonts without font selection", Cterm({1, 3}), {80, 25}, false, true, false},
      {"font selection without loading", Cterm({5, 4}), {80, 25}, false, false, true},
      {"no free slot told", Cterm({1, 5}, 0), {80, 25}, false, false, false},
      {"not CTerm, though it draws sixels", xterm, {80, 25}, false, false, false},
  };
  for (const Case& c : cases) {
    const CtermExtras extras(c.answers, c.size);
    EXPECT_EQ(extras.Fonts(), c.fonts) << c.what;
    EXPECT_EQ(extras.Palette(), c.palette) << c.what;
    EXPECT_EQ(extras.Pictures(), c.pictures) << c.what;
  }
}

std::array<std::uint8_t, kCtermFontBytes> MakeFont(std::uint8_t seed) {
  std::array<std::uint8_t, kCtermFontBytes> font{};
  // Byte i is (i + 1) times the seed, modulo 256, so seeds 3 and 7 give two different fonts.
  for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>(i * seed + seed);
  return font;
}

// Copies 16 rows for each of the 256 characters into the block, taking character c from offset c *
// 16 of the 4096-byte font.
void Install(Adapter& adapter, const std::array<std::uint8_t, kCtermFontBytes>& font, int block) {
  for (int character = 0; character < 256; ++character) {
    const auto glyph = adapter.Glyph(block, character);
    std::copy_n(font.begin() + character * 16, 16, glyph.begin());
  }
}

TEST(CtermExtras, FontsFollowTheAdapterLoadedOnceEachIntoAFreeSlot) {
  CtermExtras extras(Cterm({1, 3, 4, 5}), {80, 25});
  Adapter adapter;
  adapter.SetMode(VideoMode::Text80);
  std::string out;
  extras.FollowFonts(adapter, out);
  EXPECT_EQ(out, "") << "the BIOS font is the terminal's own";
  EXPECT_FALSE(extras.FontsBehind(adapter));

  // The font pair: bright characters from block 0, normal ones from block 1.
  const auto poster = MakeFont(3);
  const auto technical = MakeFont(7);
  Install(adapter, poster, 0);
  Install(adapter, technical, 1);
  // Map select 01h takes the two fonts from different blocks, so the adapter now shows fonts the
  // terminal does not have.
  adapter.SetMapSelect(0x01);
  EXPECT_TRUE(extras.FontsBehind(adapter));
  extras.FollowFonts(adapter, out);
  // Only one slot is known, so only the normal font loads, into 43. The state request (ESC [=1n)
  // then asks for the next free slot, and nothing is assigned until both fonts are in.
  EXPECT_TRUE(out == LoadFont(43, technical) + "\x1b[=1n");
  EXPECT_FALSE(extras.FontsBehind(adapter)) << "waiting for the next free slot";
  out.clear();
  extras.FollowFonts(adapter, out);
  EXPECT_EQ(out, "");
  // Reports slot 44 free, as the terminal's answer would. The bright font loads there, and then
  // normal goes to 43, bright to 44, and the bright font is switched on.
  extras.FreeFontSlot(44);
  extras.FollowFonts(adapter, out);
  // Both loaded: assigned at once (the next free slot is for later fonts).
  EXPECT_TRUE(out == LoadFont(44, poster) + "\x1b[=1n\x1b[0;43 D\x1b[1;44 D\x1b[?31h");
  out.clear();
  // A further free slot with nothing new to load sends nothing.
  extras.FreeFontSlot(45);
  extras.FollowFonts(adapter, out);
  EXPECT_EQ(out, "");

  // A mode set brings back the BIOS font; the next font-pair step needs no new loads.
  adapter.SetMode(VideoMode::Text80);
  extras.FollowFonts(adapter, out);
  // Normal and bright go back to the terminal's slot 0 and the bright font is switched off; the
  // fonts in 43 and 44 are kept.
  EXPECT_EQ(out, "\x1b[0;0 D\x1b[1;0 D\x1b[?31l");
  out.clear();
  Install(adapter, poster, 0);
  Install(adapter, technical, 1);
  adapter.SetMapSelect(0x01);
  extras.FollowFonts(adapter, out);
  // Both fonts are already in 43 and 44, so only the assignments are sent.
  EXPECT_EQ(out, "\x1b[0;43 D\x1b[1;44 D\x1b[?31h");
  out.clear();

  // 50 rows of 8x8 characters: the terminal's own font.
  adapter.SetTextGeometry(50, 8);
  extras.FollowFonts(adapter, out);
  EXPECT_EQ(out, "\x1b[0;0 D\x1b[1;0 D\x1b[?31l");
  out.clear();
  extras.Undo(out);
  // Undo sends the full reset even though the fonts were already back at 0; a second Undo finds
  // nothing to send.
  EXPECT_EQ(out, UndoCtermExtras());
  out.clear();
  extras.Undo(out);
  EXPECT_EQ(out, "") << "nothing left to undo";
}

TEST(CtermExtras, NoFreeSlotLeavesTheTerminalsFonts) {
  CtermExtras extras(Cterm({1, 5}), {80, 25});
  Adapter adapter;
  adapter.SetMode(VideoMode::Text80);
  Install(adapter, MakeFont(3), 0);
  Install(adapter, MakeFont(7), 1);
  adapter.SetMapSelect(0x01);
  std::string out;
  extras.FollowFonts(adapter, out);
  // Being told the slot just loaded is free leaves nowhere for the bright font, so following sends
  // nothing and FontsBehind reports nothing pending.
  extras.FreeFontSlot(43);  // the slot just loaded: the terminal is full
  out.clear();
  extras.FollowFonts(adapter, out);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(extras.FontsBehind(adapter));
}

TEST(CtermExtras, PaletteDimsOnlyWhatChangesAndResetsOnce) {
  CtermExtras extras(Cterm({3}), {80, 25});
  std::string out;
  extras.DimPalette(1.0, out);
  EXPECT_EQ(out, "") << "the terminal's own colours already";
  // At half scale AAh becomes 55h and FFh becomes 80h. Black does not change, so it is not sent.
  extras.DimPalette(0.5, out);
  // Black stays; ANSI 1 is VGA 4, red AA0000.
  EXPECT_EQ(out.find("\x1b]4;0;"), std::string::npos);
  EXPECT_NE(out.find("\x1b]4;1;rgb:55/00/00\x1b\\"), std::string::npos);
  EXPECT_NE(out.find("\x1b]4;4;rgb:00/00/55\x1b\\"), std::string::npos);
  EXPECT_NE(out.find("\x1b]4;15;rgb:80/80/80\x1b\\"), std::string::npos);
  out.clear();
  // The same scale again changes no colour, so nothing is sent.
  extras.DimPalette(0.5, out);
  EXPECT_EQ(out, "");
  extras.RestorePalette(out);
  EXPECT_EQ(out, "\x1b]104\x1b\\");
  out.clear();
  extras.RestorePalette(out);
  EXPECT_EQ(out, "");
}

// A palette of 256 colours with full, dim and zero components.
std::array<std::uint8_t, 768> TestPalette() {
  std::array<std::uint8_t, 768> palette{};
  // Gives 6-bit values from 0 to 63; colour 1 (entries 3 to 5) is 47, 20, 57.
  for (std::size_t k = 0; k < palette.size(); ++k) palette[k] = static_cast<std::uint8_t>((k * 37) % 64);
  return palette;
}

std::array<std::uint8_t, 768> Step(const std::array<std::uint8_t, 768>& palette, int numerator) {
  std::array<std::uint8_t, 768> dac{};
  for (std::size_t k = 0; k < dac.size(); ++k)
    dac[k] = static_cast<std::uint8_t>(palette[k] * numerator / 64);
  return dac;
}

TEST(PaletteFade, TheProgramsFadesAreSeenAsScalesOfOnePicture) {
  const auto palette = TestPalette();
  std::bitset<256> used;
  used.set();
  PaletteFade fade;
  // An all-black palette at rest starts the fade from nothing.
  PaletteFade::Look look = fade.See(Step(palette, 0), used, true);
  EXPECT_TRUE(look.rest);

  int redraws = 0;
  double last = 0;
  for (int j = 1; j <= 64; ++j) {
    auto dac = Step(palette, j);
    // Every other step is seen half way through the rewrite.
    if (j % 2 == 0) {
      const auto before = Step(palette, j - 1);
      std::copy(before.begin() + 384, before.end(), dac.begin() + 384);
    }
    look = fade.See(dac, used, false);
    redraws += look.redraw ? 1 : 0;
    EXPECT_FALSE(look.rest) << "step " << j;
    // Allows the scale to fall back by at most 0.02 when a half-rewritten step is seen.
    EXPECT_GE(look.scale, last - 0.02) << "step " << j;
    last = look.scale;
  }
  EXPECT_EQ(redraws, 1) << "the picture is drawn once during the fade in";
  EXPECT_NEAR(last, 1.0, 0.05);
  look = fade.See(palette, used, false);
  EXPECT_FALSE(look.redraw);
  // At rest: the exact colours, the terminal's own palette.
  look = fade.See(palette, used, true);
  EXPECT_TRUE(look.rest);
  // Each 6-bit value is scaled to 8 bits: 47, 20, 57 become BEh, 51h, E7h.
  EXPECT_EQ(fade.Colours()[1], 0xBE51E7u);  // 6-bit 47, 20, 57

  last = 1.0;
  for (int j = 1; j <= 64; ++j) {
    look = fade.See(Step(palette, 64 - j), used, false);
    EXPECT_FALSE(look.redraw) << "step " << j;
    EXPECT_FALSE(look.rest) << "step " << j;
    EXPECT_LE(look.scale, last + 1e-9);
    last = look.scale;
  }
  EXPECT_EQ(last, 0.0);
}

TEST(PaletteFade, AnotherPaletteIsNoFade) {
  const auto palette = TestPalette();
  std::bitset<256> used;
  used.set();
  PaletteFade fade;
  fade.See(palette, used, true);
  auto other = palette;
  std::reverse(other.begin(), other.end());
  const PaletteFade::Look look = fade.See(other, used, false);
  // The reversed palette is not any scale of the one at rest, so the picture must be drawn again.
  EXPECT_TRUE(look.redraw);
  // Colours the picture does not use do not count.
  used.reset();
  used.set(0);
  PaletteFade only;
  only.See(palette, used, true);
  auto changed = palette;
  // Entry 300 belongs to colour 100, which the picture does not use.
  changed[300] = 0;
  EXPECT_FALSE(only.See(changed, used, false).redraw);
}

TEST(Sixel, ThePictureDecodesToThe640x400ImageOfItsColours) {
  // libsixel's decoder (ImageMagick's own sixel reader leaves every pixel black).
  const auto onPath = [](const std::string& tool) {
    // Exit status 0 from the shell's command -v means the tool is on the path.
    return std::system(("command -v " + tool + " > /dev/null").c_str()) == 0;
  };
  if (!onPath("sixel2png") || !onPath("convert"))
    GTEST_SKIP() << "sixel2png (libsixel-bin) or ImageMagick's convert is not installed";
  std::vector<std::uint8_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>((x / 3 + y * 7) & 255);
  }
  std::array<std::uint8_t, 768> dac{};
  for (std::size_t k = 0; k < dac.size(); ++k) dac[k] = static_cast<std::uint8_t>((k * 29 + k / 3) % 64);
  const std::string image = EncodeSixel(pixels, dac);
  ASSERT_TRUE(image.starts_with("\x1bP"));
  ASSERT_TRUE(image.ends_with("\x1b\\"));
  for (std::size_t i = 2; i + 2 < image.size(); ++i)
    ASSERT_TRUE(image[i] >= 0x20 && image[i] <= 0x7E) << "byte " << i;

  // The process id keeps test runs in parallel from sharing a folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("appgen-sixel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto six = folder / "title.six";
  const auto png = folder / "title.png";
  const auto rgb = folder / "title.rgb";
  std::ofstream(six, std::ios::binary) << image;
  const std::string command = "sixel2png < " + six.string() + " > " + png.string() +
                              " && convert " + png.string() + " -depth 8 rgb:" + rgb.string();
  // sixel2png turns the picture into a PNG, and convert turns that into raw 8-bit RGB with no
  // header.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(rgb, std::ios::binary);
  const std::vector<char> decoded((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove_all(folder);
  // The 320x200 picture is doubled each way, to 640x400.
  ASSERT_EQ(decoded.size(), std::size_t{640 * 400 * 3});
  int worst = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t colour = pixels[static_cast<std::size_t>((y / 2) * 320 + x / 2)];
      for (int c = 0; c < 3; ++c) {
        // Scales the 6-bit DAC value to 8 bits, rounding: 63 gives 255, and 1 gives 4.
        const int wanted = (dac[colour * 3u + static_cast<unsigned>(c)] * 255 + 31) / 63;
        const int got = static_cast<unsigned char>(decoded[static_cast<std::size_t>((y * 640 + x) * 3 + c)]);
        worst = std::max(worst, std::abs(got - wanted));
      }
    }
  }
  // Sixel colours are percentages: 2.55 steps of 255 each.
  EXPECT_LE(worst, 3);
}

}  // namespace
}  // namespace appgen
