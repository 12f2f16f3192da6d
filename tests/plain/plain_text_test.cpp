// Plain mode's text: code page 437 as ASCII, lines broken to 79 characters, spaced-out
// headings joined.

#include "hosts/plain/plain_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appgen {
namespace {

// AsciiText is expected to turn each byte into printable ASCII and drop the trailing blanks; the
// loop checks that all 256 byte values map to at least one character between 0x20 and 0x7E.
TEST(PlainText, Cp437BecomesAsciiAndEndsWithoutBlanks) {
  EXPECT_EQ(AsciiText(std::string("\x82t\x82   ")), "ete");
  EXPECT_EQ(AsciiText(std::string("\xc9\xcd\xbb \xc4\xc4 \xb3x\xb3 \xdb\xfe \xe1")),
            "+=+ -- |x| #* ss");
  for (int c = 0; c < 256; ++c) {
    const std::string_view ascii = AsciiFor(static_cast<std::uint8_t>(c));
    ASSERT_FALSE(ascii.empty()) << c;
    for (const char a : ascii) EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;
  }
}

TEST(PlainText, LinesBreakAtBlanksWithinTheWidth) {
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // Breaks fall at the last blank within the width, and a word longer than the width is cut at it
  // ("abcdefghijklmno" at 10 gives "abcdefghij", "klmno"). The first line keeps its indent, the
  // blanks at a break go, and empty text still gives one empty line.
  const Case cases[] = {
      {"", 10, {""}},
      {"short", 10, {"short"}},
      {"exactly 10", 10, {"exactly 10"}},
      {"one two three four", 10, {"one two", "three four"}},
      {"   indented text stays", 12, {"   indented", "text stays"}},
      {"abcdefghijklmno", 10, {"abcdefghij", "klmno"}},
      {"a  b    c", 3, {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapLine(c.text, c.width), c.lines) << c.text;
  // Without a width, kPlainLineWidth applies, so even a 200-letter word comes out in pieces no
  // longer than that.
  for (const std::string& line : WrapLine(std::string(200, 'x') + " " + std::string(100, 'y')))
    EXPECT_LE(line.size(), kPlainLineWidth);
}

TEST(PlainText, TidyJoinsSpacedOutWordsAndSingleBlanksTheRest) {
  // Runs of single letters are joined into words, the runs of blanks between words become one
  // blank, and the ends are trimmed.
  EXPECT_EQ(Tidy("   A p p l i c a t i o n  G e n e r a t o r   "), "Application Generator");
  EXPECT_EQ(Tidy(" the  bulletin  board  mail  network "), "the bulletin board mail network");
  EXPECT_EQ(Tidy("Handle:  "), "Handle:");
  EXPECT_EQ(Tidy("a b"), "a b") << "two letters are not a spaced-out word";
}

TEST(PlainText, RulesAreToldFromTextAndSpacedLettersJoinedWithTheIndentKept) {
  struct Case {
    std::string line;
    bool rule;
    std::string joined;
  };
  // The cases say that a short dash run or dashes around words is text, not a rule. Digits stay
  // spaced, and the wider gaps between spaced words leave one blank ("CORVONET ECHO LIST").
  const Case cases[] = {
      {"        ========", true, "        ========"},
      {" \xc4\xc4\xc4\xc4 \xcd\xcd\xcd", true, " \xc4\xc4\xc4\xc4 \xcd\xcd\xcd"},
      {" -- ", false, " -- "},
      {" ------ Section 2 ------", false, " ------ Section 2 ------"},
      {"   C O R V O N E T", false, "   CORVONET"},
      {"C O R V O N E T   E C H O   L I S T", false, "CORVONET ECHO LIST"},
      {" 1 2 3", false, " 1 2 3"},
      {" a) b", false, " a) b"},
      {"I am", false, "I am"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRuleLine(c.line), c.rule) << c.line;
    EXPECT_EQ(JoinSpacedLetters(c.line), c.joined) << c.line;
  }
}

}  // namespace
}  // namespace appgen
