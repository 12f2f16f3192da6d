// The screen decoder against hand-made streams and two screens made with the DOS
// screen editor whose crunched format the program stores its artwork in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "screens/screens.h"
#include "screens/text_screen.h"

namespace appgen {
namespace {

using testing::Cell;
using testing::kMarker;
using testing::TextScreen;
using Bytes = std::vector<std::uint8_t>;

// Starts from a screen filled with kMarker, so any cell the decoder leaves alone still reads as
// the marker; 25 rows make a destination of 4000 bytes.
TextScreen Decode(const Bytes& image, int rows = 25) {
  TextScreen screen(rows);
  UncrunchScreen(image, screen.bytes());
  return screen;
}

// A stream and the cells it writes from row 1, column 1 on; the cell after them and
// every other cell must stay as they were.
struct WriteCase {
  const char* name;
  Bytes image;
  // Cells in reading order: entry i goes to row 1 + i / 80, column 1 + i % 80, so entries past 80
  // continue on row 2.
  std::vector<Cell> written;
};
// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

class DecoderWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(DecoderWrites, ExactlyTheseCellsFromTheTopLeft) {
  const WriteCase& c = GetParam();
  // Every cell not in `written` stays the marker, so a single stray write fails the comparison.
  TextScreen expected(25);
  for (std::size_t i = 0; i < c.written.size(); ++i) {
    // For example, i = 84 lands on row 2, column 5.
    expected.Put(1 + static_cast<int>(i / 80), 1 + static_cast<int>(i % 80), c.written[i]);
  }
  EXPECT_EQ(Decode(c.image), expected);
}

std::vector<Cell> Repeat(Cell cell, std::size_t count) {
  return std::vector<Cell>(count, cell);
}

// Codes as these cases use them: 0 to 15 set the foreground, 16 to 23 set the background to code
// minus 16, 24 starts a new line, 25 n writes n+1 spaces, 26 n c writes n+1 copies of c, and 27
// toggles blink (80h). So 23, 27, 4 builds 70h, then F0h, then F4h, and 27, 9, 17 builds 80h, 89h,
// 99h.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecoderWrites,
    ::testing::Values(
        WriteCase{"EmptyImage", {}, {}},
        WriteCase{"CharacterStartsInAttributeZero", {'a'}, {{'a', 0x00}}},
        WriteCase{"ForegroundKeepsBackgroundAndBlink", {23, 27, 4, 'x'}, {{'x', 0xF4}}},
        WriteCase{"BackgroundKeepsForegroundAndBlink", {27, 9, 17, 'y'}, {{'y', 0x99}}},
        WriteCase{"BlinkToggledTwiceIsRestored", {14, 27, 27, 'z'}, {{'z', 0x0E}}},
        WriteCase{"BlinkToggledOnce", {14, 27, 'z'}, {{'z', 0x8E}}},
        WriteCase{"CodesTwentyEightToThirtyOneDoNothing", {12, 28, 29, 30, 31, 'q'}, {{'q', 0x0C}}},
        WriteCase{"SpaceRunCountZeroIsOneSpace", {3, 25, 0}, {{' ', 0x03}}},
        WriteCase{"SpaceRunWritesCountPlusOne", {20, 25, 4}, Repeat({' ', 0x40}, 5)},
        WriteCase{"CharacterRunStoresAnyByte", {5, 26, 2, 24}, Repeat({24, 0x05}, 3)},
        WriteCase{"CharacterRunOf80FillsRowOne", {15, 26, 79, 0xB0}, Repeat({0xB0, 0x0F}, 80)},
        WriteCase{"RunsCarryOnIntoTheNextRow", {26, 84, '*'}, Repeat({'*', 0x00}, 85)},
        WriteCase{"TruncatedSpaceRunIsIgnored", {'a', 25}, {{'a', 0x00}}},
        WriteCase{"TruncatedCharacterRunIsIgnored", {'a', 26, 3}, {{'a', 0x00}}}),
    [](const auto& param) { return std::string(param.param.name); });

// The rest of rows 1 and 2 must stay markers, since a new line moves the cursor and writes
// nothing.
TEST(Decoder, NewLineStartsTheRowBelowTheLineStart) {
  // Background 7, foreground 0, A, new line, B.
  const TextScreen screen = Decode({23, 0, 0x41, 24, 0x42});
  EXPECT_EQ(screen.At(1, 1), (Cell{'A', 0x70}));
  EXPECT_EQ(screen.At(2, 1), (Cell{'B', 0x70}));
  EXPECT_EQ(screen.At(1, 2), kMarker);
  EXPECT_EQ(screen.At(2, 2), kMarker);
}

TEST(Decoder, NewLineAfterARunPastTheRowEndGoesBelowTheLineStart) {
  // 100 cells reach column 20 of row 2; the new line still goes to row 2, not row 3.
  const TextScreen screen = Decode({26, 99, 'x', 24, 'y'});
  EXPECT_EQ(screen.At(2, 1), (Cell{'y', 0x00}));
  EXPECT_EQ(screen.At(2, 2), (Cell{'x', 0x00}));
  EXPECT_EQ(screen.At(2, 20), (Cell{'x', 0x00}));
  EXPECT_EQ(screen.At(2, 21), kMarker);
  EXPECT_EQ(screen.At(3, 1), kMarker);
}

TEST(Decoder, RowsEndedEarlyOrSkippedKeepTheirContents) {
  // The second 24 skips row 2 without touching it, and the trailing 24 writes nothing.
  const TextScreen screen = Decode({'a', 'b', 24, 24, 'c', 24});
  TextScreen expected(25);
  expected.Put(1, 1, {'a', 0x00});
  expected.Put(1, 2, {'b', 0x00});
  expected.Put(3, 1, {'c', 0x00});
  EXPECT_EQ(screen, expected);
}

TEST(Decoder, NeverReadsPastTheImage) {
  // Each image is the first bytes of a longer buffer: a run code cut off at the end
  // would be completed by the bytes after it if the decoder read them.
  const Bytes buffer = {'a', 25, 3, 26, 3, 'Z'};
  const struct {
    std::size_t length;
    int spaces;
    int zeds;
  } cases[] = {{2, 0, 0}, {3, 4, 0}, {4, 4, 0}, {5, 4, 0}, {6, 4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << c.length);
    TextScreen screen(25);
    UncrunchScreen(std::span<const std::uint8_t>(buffer.data(), c.length), screen.bytes());
    TextScreen expected(25);
    expected.Put(1, 1, {'a', 0x00});
    for (int i = 0; i < c.spaces; ++i) expected.Put(1, 2 + i, {' ', 0x00});
    for (int i = 0; i < c.zeds; ++i) expected.Put(1, 2 + c.spaces + i, {'Z', 0x00});
    EXPECT_EQ(screen, expected);
  }
}

TEST(Decoder, DropsWritesBeyondTheDestination) {
  // A destination of one row and a half cell, inside a buffer whose rest must stay.
  std::vector<std::uint8_t> buffer(400, 0xEE);
  // Holds 80 whole cells and one byte over. The 100 x's fill row 1, and everything after them,
  // including byte 160, falls outside the destination.
  const std::span<std::uint8_t> destination(buffer.data(), 161);
  UncrunchScreen(Bytes{26, 99, 'x', 24, 'y', 24, 24, 'z'}, destination);
  for (std::size_t i = 0; i < 160; i += 2) {
    ASSERT_EQ(buffer[i], 'x') << i;
    ASSERT_EQ(buffer[i + 1], 0x00) << i;
  }
  for (std::size_t i = 160; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
}

// Decodes into the emulated adapter's text memory. CharAt and AttrAt take the column first and
// count from 0: the new line, then 25 1, put two spaces at (0, 1) and (1, 1), then '!' at (2, 1).
TEST(Decoder, PaintsTheTextFrameBufferFromTheTopLeft) {
  NoHost host;
  Pc pc(host);
  const Bytes bytes = {14, 'H', 'i', 24, 25, 1, '!'};
  UncrunchScreen(pc, ScreenImage{bytes});
  EXPECT_EQ(pc.adapter.CharAt(0, 0), 'H');
  EXPECT_EQ(pc.adapter.AttrAt(1, 0), 0x0E);
  EXPECT_EQ(pc.adapter.CharAt(2, 0), ' ');  // the mode set's blank, untouched
  EXPECT_EQ(pc.adapter.AttrAt(2, 0), 0x07);
  EXPECT_EQ(pc.adapter.CharAt(2, 1), '!');
}

// ---------------------------------------------------------------------------------------
// Screens made with the original editor.

Bytes ReadVector(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(APPGEN_SHARED_DIR) / "vectors" / name;
  std::ifstream in(path, std::ios::binary);
  // A missing file comes back empty, and the tests take that as their reason to skip.
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Decodes onto 50 rows of spaces in 07h, so that writes below row 25 would show.
TextScreen DecodeOntoBlanks(const Bytes& image) {
  TextScreen screen(50, Cell{' ', 0x07});
  UncrunchScreen(image, screen.bytes());
  return screen;
}

TEST(EditorScreens, TestMainDecodesAsPublished) {
  const Bytes image = ReadVector("mystic-testmain.crunched");
  if (image.empty()) GTEST_SKIP() << "the shared test vectors are not beside the repository";
  // Rejects a different or shortened vector before anything is decoded.
  ASSERT_EQ(image.size(), 128u);
  const TextScreen screen = DecodeOntoBlanks(image);
  const TextScreen blanks(50, Cell{' ', 0x07});

  for (int column = 1; column <= 79; ++column) EXPECT_EQ(screen.At(1, column), (Cell{0xDC, 0x0F}));
  EXPECT_EQ(screen.At(1, 80), (Cell{0xDC, 0x07}));
  EXPECT_EQ(screen.At(2, 1), (Cell{0xDB, 0x0F}));
  for (int column = 2; column <= 79; ++column) EXPECT_EQ(screen.At(2, column), (Cell{' ', 0x7F}));
  EXPECT_EQ(screen.At(2, 80), (Cell{0xDB, 0x08}));
  // Only rows 4 to 23 are checked whole; rows 3 and 24 are left unchecked.
  for (int row = 4; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(screen.At(row, column), (Cell{0xB0, 0x08})) << row << ',' << column;
    }
  }
  EXPECT_EQ(screen.Text(25, 1, 3), ":::");
  // Past ":::", row 25 must be exactly the blanks the image never wrote.
  for (int column = 4; column <= 80; ++column)
    EXPECT_EQ(screen.At(25, column), blanks.At(25, column));
  for (int row = 26; row <= 50; ++row)
    EXPECT_TRUE(std::ranges::equal(screen.Row(row), blanks.Row(row)));
}

TEST(EditorScreens, ConfigWindowDecodesAsPublished) {
  const Bytes image = ReadVector("xargon-cfgwin.crunched");
  if (image.empty()) GTEST_SKIP() << "the shared test vectors are not beside the repository";
  ASSERT_EQ(image.size(), 582u);
  const TextScreen screen = DecodeOntoBlanks(image);
  const TextScreen blanks(50, Cell{' ', 0x07});

  // Rows 1 and 25 stay blank, while rows 2 to 24 all carry part of the window.
  EXPECT_TRUE(std::ranges::equal(screen.Row(1), blanks.Row(1)));
  EXPECT_TRUE(std::ranges::equal(screen.Row(25), blanks.Row(25)));
  for (int row = 26; row <= 50; ++row)
    EXPECT_TRUE(std::ranges::equal(screen.Row(row), blanks.Row(row)));
  EXPECT_NE(screen.Text(13, 1, 80).find("Deducing Hardware Configuration"), std::string::npos);
  for (int row = 2; row <= 24; ++row) {
    EXPECT_FALSE(std::ranges::equal(screen.Row(row), blanks.Row(row))) << "row " << row;
  }
}

}  // namespace
}  // namespace appgen
