// The four screens built into the program: that they are the artwork in
// src/screens/art, and that they keep the rows, columns, characters and colours the
// rest of the program draws against.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "crunch/encoder.h"
#include "screens/screens.h"
#include "screens/text_screen.h"

namespace appgen {
namespace {

using testing::Cell;
using testing::ExpectedAfterDecoding;
using testing::kMarker;
using testing::TextScreen;

// Pairs each built-in image with its artwork file name under src/screens/art and the row count
// that artwork must have.
struct StoredScreen {
  const char* name;
  const ScreenImage* image;
  const char* art;
  int rows;
};
void PrintTo(const StoredScreen& c, std::ostream* out) {
  *out << c.name;
}

// ViewerScreen is the only 50-row screen. The other three are 25 rows.
const StoredScreen kScreens[] = {
    {"MainScreen", &MainScreen, "main.bin", 25},
    {"ViewerScreen", &ViewerScreen, "viewer.bin", 50},
    {"FormScreen", &FormScreen, "form.bin", 25},
    {"ExitScreen", &ExitScreen, "exit.bin", 25},
};

// The path is built from APPGEN_SOURCE_DIR, so it does not depend on the directory the tests run
// in. The raw file bytes become the screen, and its row count is then checked against
// StoredScreen::rows.
TextScreen ReadArt(const char* name) {
  const std::filesystem::path path =
      std::filesystem::path(APPGEN_SOURCE_DIR) / "src/screens/art" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return TextScreen(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()));
}

// The screen as the program paints it onto a frame buffer it never wrote: rows and
// cells the image leaves alone show the marker.
TextScreen Painted(const ScreenImage& image) {
  // The target has 50 rows, the most any stored screen has. Shorter screens leave the rows below
  // them showing the marker.
  TextScreen screen(50);
  UncrunchScreen(image.bytes, screen.bytes());
  return screen;
}

class StoredScreens : public ::testing::TestWithParam<StoredScreen> {};

TEST_P(StoredScreens, AreTheArtworkCrunched) {
  const StoredScreen& s = GetParam();
  const TextScreen art = ReadArt(s.art);
  ASSERT_EQ(art.rows(), s.rows);
  EXPECT_LE(s.image->bytes.size(), 0xFFFFu);  // the length is a 16-bit count
  // The artwork is crunched again here and must match the built-in bytes exactly. Editing an art
  // file without rebuilding the images fails this check.
  EXPECT_TRUE(std::ranges::equal(s.image->bytes, crunch::CrunchScreen(art.bytes())))
      << "rebuild: the built-in image is not the crunched artwork";
  // This checks the program's decoder separately from the cruncher. Painting the stored image must
  // give the artwork's cells, with the marker where blanks were left out.
  EXPECT_EQ(Painted(*s.image), ExpectedAfterDecoding(art, TextScreen(50)));
}

INSTANTIATE_TEST_SUITE_P(All, StoredScreens, ::testing::ValuesIn(kScreens),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------
// The layout each screen keeps. Rows and columns are 1-based.

constexpr std::uint8_t kLowerHalf = 0xDC;
constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kLightShade = 0xB0;

// Every cell of columns first..last of the row is this cell.
struct Cells {
  // Columns first through last are inclusive, and both are 1-based.
  int row, first, last;
  Cell cell;
};
// This text in this attribute from the column on.
struct TextAt {
  int row, column;
  const char* text;
  std::uint8_t attribute;
};
// Rows the image does not write at all.
struct Unwritten {
  // first through last are an inclusive range of 1-based rows.
  int first, last;
};

struct Layout {
  const char* name;
  const ScreenImage* image;
  std::vector<Cells> cells;
  std::vector<TextAt> texts;
  std::vector<Unwritten> unwritten;
  // Each row in this inclusive range must hold at least one block byte, checked at the end of
  // KeepsItsRowsAndColumns.
  int logoFirst, logoLast;  // rows drawn in block characters
};
void PrintTo(const Layout& c, std::ostream* out) {
  *out << c.name;
}

// Covers all 80 columns of the row.
Cells Bar(int row, Cell cell) {
  return {row, 1, 80, cell};
}

// MainScreen's row 12 is three pieces: grey spaces in columns 1–20, the 40-character title in
// 21–60, and 0x70 spaces in 61–80. FormScreen's row 6 puts "0%" at 27–28, shade at 31–50 and
// "100%" at 53–56, and leaves columns 29–30 and 51–52 unchecked. ExitScreen's 40-character heading
// also spans 21–60.
const Layout kLayouts[] = {
    {"MainScreen",
     &MainScreen,
     {Bar(11, {kLowerHalf, 0x08}),
      {12, 1, 20, {' ', 0x78}},
      {12, 61, 80, {' ', 0x70}},
      Bar(13, {kUpperHalf, 0x0F}),
      Bar(17, {kLowerHalf, 0x08}),
      Bar(18, {' ', 0x78}),
      Bar(19, {kUpperHalf, 0x0F})},
     {{12, 21, "A p p l i c a t i o n  G e n e r a t o r", 0x70}},
     {{14, 16}, {20, 25}},
     1,
     10},
    {"ViewerScreen", &ViewerScreen, {}, {}, {{16, 47}}, 1, 12},
    {"FormScreen",
     &FormScreen,
     {Bar(1, {kLowerHalf, 0x08}),
      Bar(2, {' ', 0x78}),
      Bar(3, {kUpperHalf, 0x0F}),
      Bar(5, {kLowerHalf, 0x08}),
      {6, 31, 50, {kLightShade, 0x74}},
      Bar(7, {kUpperHalf, 0x0F}),
      Bar(8, {kLightShade, 0x08}),
      Bar(9, {kLightShade, 0x08}),
      Bar(20, {kLightShade, 0x08}),
      Bar(21, {kLightShade, 0x08})},
     {{6, 27, "0%", 0x70}, {6, 53, "100%", 0x70}},
     {{4, 4}, {22, 25}},
     10,
     19},
    {"ExitScreen",
     &ExitScreen,
     {Bar(11, {kLowerHalf, 0x08}), Bar(12, {' ', 0x78}), Bar(13, {kUpperHalf, 0x0F}),
      Bar(21, {kLowerHalf, 0x08}), Bar(22, {' ', 0x78}), Bar(23, {kUpperHalf, 0x0F})},
     {{14, 21, "Call The Following Boards For More Info:", 0x0F}},
     {{24, 25}},
     1,
     10},
};

class ScreenLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(ScreenLayout, KeepsItsRowsAndColumns) {
  const Layout& layout = GetParam();
  const TextScreen screen = Painted(*layout.image);
  for (const Cells& c : layout.cells) {
    for (int column = c.first; column <= c.last; ++column) {
      EXPECT_EQ(screen.At(c.row, column), c.cell) << "row " << c.row << " column " << column;
    }
  }
  for (const TextAt& t : layout.texts) {
    // The length comes from the C string, so the text's characters and its attributes are checked
    // over the same columns.
    const int length = static_cast<int>(std::string(t.text).size());
    EXPECT_EQ(screen.Text(t.row, t.column, length), t.text) << "row " << t.row;
    for (int i = 0; i < length; ++i) {
      EXPECT_EQ(screen.At(t.row, t.column + i).attribute, t.attribute)
          << "row " << t.row << " column " << t.column + i;
    }
  }
  // A fresh 50-row screen shows the marker everywhere. Comparing against it proves the painted
  // image left those rows alone, not just that they look blank.
  const TextScreen untouched(50);
  for (const Unwritten& u : layout.unwritten) {
    for (int row = u.first; row <= u.last; ++row) {
      EXPECT_TRUE(std::ranges::equal(screen.Row(row), untouched.Row(row)))
          << "row " << row << " is written";
    }
  }
  for (int row = layout.logoFirst; row <= layout.logoLast; ++row) {
    const std::string cells = screen.Text(row, 1, 80);
    // Searches the row's characters for any of three block bytes, two of which are kLowerHalf and
    // kUpperHalf.
    EXPECT_NE(cells.find_first_of("\xDB\xDC\xDF"), std::string::npos)
        << "no block letters in row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(All, ScreenLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ViewerScreen, HasArrowBandsInBluesCyansAndWhite) {
  const TextScreen screen = Painted(ViewerScreen);
  // The top band is rows 13–15 and the bottom band is rows 48–50. Every one of the 80 cells in
  // each row must pass both checks.
  for (const int row : {13, 14, 15, 48, 49, 50}) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = screen.At(row, column);
      EXPECT_TRUE(cell.character == 0xAF || cell.character == 0xAE) << row << ',' << column;
      // All five allowed attributes have a zero background nibble.
      EXPECT_TRUE(cell.attribute == 0x01 || cell.attribute == 0x09 || cell.attribute == 0x03 ||
                  cell.attribute == 0x0B || cell.attribute == 0x0F)
          << row << ',' << column;
    }
  }
}

TEST(ExitScreen, ListsFourBoardsWithBulletsNumbersAndRedDots) {
  const TextScreen screen = Painted(ExitScreen);
  // Each of rows 16–19 must have 0xFE in column 6, followed by the board line in columns 7–80.
  for (int row = 16; row <= 19; ++row) {
    SCOPED_TRACE(::testing::Message() << "row " << row << ": " << screen.Text(row, 1, 80));
    EXPECT_EQ(screen.At(row, 6).character, 0xFE);
    const std::string line = screen.Text(row, 7, 74);
    // The two characters after the six-character prefix must be digits. The text before the prefix
    // and the text after those digits must each have at least three letters.
    const std::size_t number = line.find("555-01");
    ASSERT_NE(number, std::string::npos);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    EXPECT_TRUE(isDigit(line[number + 6]) && isDigit(line[number + 7]));
    const auto hasLetters = [](const std::string& part) {
      return std::ranges::count_if(
                 part, [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }) >= 3;
    };
    EXPECT_TRUE(hasLetters(line.substr(0, number))) << "board name";
    EXPECT_TRUE(hasLetters(line.substr(number + 8))) << "role or contact";
  }
  int redDots = 0;
  for (int row = 14; row <= 20; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = screen.At(row, column);
      // A red dot is 0xFA whose foreground nibble is 4. The background is not checked.
      if (cell.character == 0xFA && (cell.attribute & 0x0F) == 0x04) ++redDots;
    }
  }
  // At least 8 dots must appear anywhere in rows 14–20, not a fixed number per row.
  EXPECT_GE(redDots, 8);
}

}  // namespace
}  // namespace appgen
