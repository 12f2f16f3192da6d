// The cruncher that builds the stored screens: its output conventions, and that the
// program's decoder gives back every cell it did not leave out.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <stdexcept>
#include <vector>

#include "crunch/encoder.h"
#include "screens/screens.h"
#include "screens/text_screen.h"

namespace appgen {
namespace {

using testing::Cell;
using testing::ExpectedAfterDecoding;
using testing::TextScreen;
using Bytes = std::vector<std::uint8_t>;

// A screen of `rows` rows, each blank (spaces in 07h) but for the given cells of row 1.
TextScreen RowOne(const std::vector<Cell>& cells, int rows = 1) {
  TextScreen screen(rows, Cell{' ', 0x07});
  for (std::size_t i = 0; i < cells.size(); ++i) screen.Put(1, 1 + static_cast<int>(i), cells[i]);
  return screen;
}

std::vector<Cell> Text(const char* text, std::uint8_t attribute) {
  std::vector<Cell> cells;
  for (const char* c = text; *c != '\0'; ++c)
    cells.push_back({static_cast<std::uint8_t>(*c), attribute});
  return cells;
}

std::vector<Cell> operator+(std::vector<Cell> a, const std::vector<Cell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EncodeCase {
  const char* name;
  TextScreen screen;
  Bytes image;
};
void PrintTo(const EncodeCase& c, std::ostream* out) {
  *out << c.name;
}

class Cruncher : public ::testing::TestWithParam<EncodeCase> {};

// Each case crunches the whole screen's bytes and compares the result byte for byte with the
// expected image. A difference in any position fails the case, including a single extra newline or
// run code.
TEST_P(Cruncher, WritesTheEditorsCodes) {
  EXPECT_EQ(crunch::CrunchScreen(GetParam().screen.bytes()), GetParam().image);
}

// Row 4 stays blank, so the case also checks that blank rows after the last written row add
// nothing. Row 2 is empty and gives only a newline. Row 3 starts with one literal space before
// 'b'.
TextScreen TwoRowsWithEmptyMiddle() {
  TextScreen screen(4, Cell{' ', 0x07});
  screen.Put(1, 1, {'a', 0x07});
  screen.Put(3, 2, {'b', 0x07});
  return screen;
}

// The expected images show these conventions. The count after 25 (space run) or 26 (character run)
// is one less than the run, so 3 spaces give 25, 2 and 80 cells give 79. Runs start at three
// spaces or four equal characters. The first attribute is written as changes from zero: 0x78 gives
// 8 then 23. Later cells write only the parts that differ: from 0x17 to 0x97 only the top bit
// changes and is written as 27.
INSTANTIATE_TEST_SUITE_P(
    Conventions, Cruncher,
    ::testing::Values(
        EncodeCase{"BlankScreenIsEmpty", TextScreen(25, Cell{' ', 0x07}), {}},
        EncodeCase{"FirstAttributeFromZero", RowOne(Text("AB", 0x07)), {7, 'A', 'B'}},
        EncodeCase{"ThreeSpacesAreARun", RowOne(Text("a   b", 0x07)), {7, 'a', 25, 2, 'b'}},
        EncodeCase{"TwoSpacesAreNot", RowOne(Text("a  b", 0x07)), {7, 'a', ' ', ' ', 'b'}},
        EncodeCase{"FourEqualCharactersAreARun", RowOne(Text("xxxxy", 0x07)), {7, 26, 3, 'x', 'y'}},
        EncodeCase{
            "ThreeEqualCharactersAreNot", RowOne(Text("xxxy", 0x07)), {7, 'x', 'x', 'x', 'y'}},
        EncodeCase{"ControlCharactersGoThroughARun",
                   RowOne({{0x10, 0x07}, {0x00, 0x07}, {'a', 0x07}}),
                   {7, 26, 0, 0x10, 26, 0, 0x00, 'a'}},
        EncodeCase{"OnlyTheChangedPartsOfAnAttribute",
                   RowOne({{'a', 0x07}, {'b', 0x17}, {'c', 0x97}, {'d', 0x9C}, {'e', 0x0C}}),
                   {7, 'a', 17, 'b', 27, 'c', 12, 'd', 16, 27, 'e'}},
        EncodeCase{
            "FullRowOfGreySpaces", RowOne(std::vector<Cell>(80, {' ', 0x78})), {8, 23, 25, 79}},
        EncodeCase{"FullRowOfOneCharacter",
                   RowOne(std::vector<Cell>(80, {0xDC, 0x08})),
                   {8, 26, 79, 0xDC}},
        EncodeCase{
            "BlanksOnBlackEndingARowAreLeftOut",
            RowOne(Text("a", 0x07) + std::vector<Cell>{{' ', 0x0F}, {0x00, 0x8E}, {' ', 0x07}}),
            {7, 'a'}},
        EncodeCase{"BlanksOnColourEndingARowStay",
                   RowOne(Text("a", 0x07) + Text(" ", 0x10)),
                   {7, 'a', 0, 17, ' '}},
        EncodeCase{"NewLinesBetweenRowsButNotAfterTheLast",
                   TwoRowsWithEmptyMiddle(),
                   {7, 'a', 24, 24, ' ', 'b'}}),
    [](const auto& param) { return std::string(param.param.name); });

// 170 bytes is not a whole number of rows. CrunchScreen must throw rather than encode a partial
// row.
TEST(Cruncher, RejectsAPartialRow) {
  const Bytes cells(170, ' ');
  EXPECT_THROW(crunch::CrunchScreen(cells), std::invalid_argument);
}

// Random screens in a few characters and attributes, so that runs, attribute changes,
// control characters and blank row ends all come up.
TextScreen RandomScreen(std::mt19937& random, int rows) {
  // Spaces come up three times in ten, so blank runs and row ends are common. 0x00, 0x18, 0x1A and
  // 0x1B share values with the codes 0, 24, 26 and 27 that the expected images use, so they test
  // that the cruncher escapes them.
  static constexpr std::uint8_t kCharacters[] = {' ',  ' ',  ' ', 0x00, 0x18,
                                                 0x1A, 0x1B, 'A', 0xDB, 0xFF};
  // 0x00, 0x07, 0x0F and 0x87 have no background bits, so blanks in them can be left out at a row
  // end. The other attributes have a background, so their blanks must be written.
  static constexpr std::uint8_t kAttributes[] = {0x00, 0x07, 0x07, 0x0F, 0x70,
                                                 0x78, 0x87, 0xF4, 0x1E};
  std::uniform_int_distribution<std::size_t> character(0, std::size(kCharacters) - 1);
  std::uniform_int_distribution<std::size_t> attribute(0, std::size(kAttributes) - 1);
  // Each drawn cell repeats 1 to 12 times, which mixes short literals with runs longer than the
  // three- and four-cell thresholds.
  std::uniform_int_distribution<int> runLength(1, 12);
  TextScreen screen(rows, Cell{' ', 0x07});
  for (int row = 1; row <= rows; ++row) {
    int column = 1;
    while (column <= 80) {
      const Cell cell{kCharacters[character(random)], kAttributes[attribute(random)]};
      // The column check cuts a run at column 80, so a run never spills into the next row.
      for (int n = runLength(random); n > 0 && column <= 80; --n) screen.Put(row, column++, cell);
    }
  }
  return screen;
}

TEST(Cruncher, DecodingGivesBackAllButTheLeftOutBlanks) {
  // A fixed seed makes every run produce the same 200 screens, so a failing trial number can be
  // replayed.
  std::mt19937 random(1994);
  for (int trial = 0; trial < 200; ++trial) {
    // Even trials build 25-row screens and odd trials build 50-row screens. Because decoding
    // always targets 50 rows, the 25-row cases also check that rows past the art stay untouched.
    const TextScreen art = RandomScreen(random, trial % 2 == 0 ? 25 : 50);
    const Bytes image = crunch::CrunchScreen(art.bytes());
    TextScreen decoded(50);  // the marker shows every cell the image did not write
    UncrunchScreen(image, decoded.bytes());
    // ASSERT_EQ stops the loop at the first failing trial, so only one screen's difference is
    // reported.
    ASSERT_EQ(decoded, ExpectedAfterDecoding(art, TextScreen(50))) << "trial " << trial;
  }
}

TEST(Cruncher, LeftOutBlanksAreExactlyTheBlackBlanksEndingEachRow) {
  // Both the space and the zero character count as blanks, and each is tried in all 256
  // attributes.
  for (const std::uint8_t character : {std::uint8_t{' '}, std::uint8_t{0}}) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      SCOPED_TRACE(::testing::Message()
                   << "character " << int{character} << " attribute " << attribute);
      const TextScreen art = RowOne(
          Text("a", 0x07) + std::vector<Cell>{{character, static_cast<std::uint8_t>(attribute)}});
      // A cell is left out exactly when background bits 4 to 6 are all zero. Blink and foreground
      // bits do not matter: 0x8E is left out, 0x10 is not.
      const bool leftOut = (attribute & 0x70) == 0;
      // WrittenCells counts the row's cells up to and including the last one kept. Here that is 1
      // when the trailing blank is dropped and 2 otherwise.
      EXPECT_EQ(crunch::WrittenCells(art.Row(1)), leftOut ? 1u : 2u);
      TextScreen decoded(1);
      UncrunchScreen(crunch::CrunchScreen(art.bytes()), decoded.bytes());
      // A dropped cell must show the marker, not a blank. The decoder has to leave it alone rather
      // than fill it.
      EXPECT_EQ(decoded.At(1, 2), leftOut ? testing::kMarker : art.At(1, 2));
    }
  }
}

}  // namespace
}  // namespace appgen
