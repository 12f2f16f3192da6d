/*
 * Tests the text parts of a netmail message. Kludges builds the control lines, each starting with
 * byte 01 and ending with CR, from a KludgeFacts: origin, destination, message number, UTC offset
 * in seconds, program name and an optional reply. FindKludge and BodyLines read such text back,
 * TzutcOffset formats the offset, and SafeTextLine and SafeHeaderText turn control bytes into
 * visible caret forms.
 */
#include "netmail/compose.h"

#include <gtest/gtest.h>

namespace appgen {
namespace {

TEST(Kludges, NameBothEndsTheNumberTheZoneTheCodePageAndTheProgram) {
  const std::string kludges =
      Kludges({{1, 2, 3, 0, ""}, {93, 100, 2, 0, ""}, 0x1a2b, 3600, "appgen 1.1.0"});
  // INTL names the destination before the origin. The MSGID number is written as 8 lower-case hex
  // digits (0x1a2b gives 00001a2b), and 3600 seconds gives 0100. "\x01" is split from "CHRS" so
  // the C is not read as a further hex digit of the escape.
  EXPECT_EQ(kludges,
            "\x01INTL 93:100/2 1:2/3\r"
            "\x01MSGID: 1:2/3 00001a2b\r"
            "\x01TZUTC: 0100\r"
            "\x01"
            "CHRS: CP437 2\r"
            "\x01PID: appgen 1.1.0\r");
}

TEST(Kludges, PointsGetFmptAndToptAndTheMsgidTheFullOrigin) {
  const std::string kludges =
      Kludges({{1, 2, 3, 4, "fidonet"}, {93, 100, 2, 7, ""}, 0xdeadbeef, -5 * 3600 - 1800, "x"});
  EXPECT_EQ(kludges.substr(0, kludges.find("\x01TZUTC")),
            "\x01INTL 93:100/2 1:2/3\r"
            "\x01"
            "FMPT 4\r"
            "\x01TOPT 7\r"
            "\x01MSGID: 1:2/3.4@fidonet deadbeef\r");
  EXPECT_NE(kludges.find("\x01TZUTC: -0530\r"), std::string::npos);
}

TEST(Kludges, AReplyNamesTheMsgidItAnswersAndReadsBack) {
  KludgeFacts facts{{1, 2, 1, 0, ""}, {1, 2, 3, 0, ""}, 0xabc, 0, "appgen-inbox 1.1.0"};
  facts.replyTo = "1:2/3 0000012f";
  // REPLY follows right after MSGID. BodyLines splits on CR and drops the lines starting with 01,
  // including the trailing Via, but keeps "AREA:x".
  const std::string text = Kludges(facts) + "Welcome\rAREA:x\r\x01Via 1:2/1\r";
  EXPECT_NE(text.find("\x01MSGID: 1:2/1 00000abc\r\x01REPLY: 1:2/3 0000012f\r"), std::string::npos)
      << text;
  EXPECT_EQ(FindKludge(text, "REPLY"), "1:2/3 0000012f");
  EXPECT_EQ(FindKludge(text, "MSGID"), "1:2/1 00000abc");
  // FindKludge matches a name only whole and only on a line that begins with 01.
  EXPECT_EQ(FindKludge(text, "MSG"), std::nullopt) << "a name is matched whole";
  EXPECT_EQ(FindKludge("MSGID: not a kludge\r", "MSGID"), std::nullopt);
  EXPECT_EQ(BodyLines(text), (std::vector<std::string>{"Welcome", "AREA:x"}));
  EXPECT_EQ(Kludges({{1, 2, 1, 0, ""}, {1, 2, 3, 0, ""}, 1, 0, "x"}).find("REPLY"),
            std::string::npos);
}

TEST(Kludges, TzutcWritesEveryOffsetAsFourDigits) {
  // Always four digits, with a sign only when negative: 5 h 45 min gives 0545, and -10 h gives
  // -1000.
  EXPECT_EQ(TzutcOffset(0), "0000");
  EXPECT_EQ(TzutcOffset(5 * 3600 + 45 * 60), "0545");
  EXPECT_EQ(TzutcOffset(-10 * 3600), "-1000");
  EXPECT_EQ(TzutcOffset(14 * 3600), "1400");
}

TEST(SafeText, ControlsATosserWouldActOnBecomeStandInsAndNothingElseChanges) {
  struct Case {
    std::string line;
    std::string carried;
  };
  const Case cases[] = {
      {"Name:  Ann\x01"
       "B",
       "Name:  Ann\x01"
       "B"},  // 01h inside a line is no kludge
      {"\x01PATH: 1:2/3", "^APATH: 1:2/3"},
      {std::string("a\0b", 3), "a^@b"},
      {"a\rb", "a^Mb"},
      {"a\nb", "a^Jb"},
      {"\r\n", "^M^J"},
      {"AREA:NETMAIL", " AREA:NETMAIL"},
      {"SEEN-BY: 1/2", " SEEN-BY: 1/2"},
      {"Name:  AREA:X", "Name:  AREA:X"},
      {std::string(77, '\xC4'), std::string(77, '\xC4')},
      {"\x8D\xE1\xFF\x7F\x1B[2J", "\x8D\xE1\xFF\x7F\x1B[2J"},  // code page 437 and escapes kept
      {"", ""},
  };
  // A 01 byte becomes ^A only at the start of a line; NUL, CR and LF become ^@, ^M and ^J
  // anywhere. A line starting with AREA: or SEEN-BY: gains a leading space. ESC, 7F and bytes
  // above 7F pass unchanged.
  for (const Case& c : cases) EXPECT_EQ(SafeTextLine(c.line), c.carried) << c.line;
}

TEST(SafeText, HeaderTextShowsEveryControlAndIsCut) {
  // Here ESC is also shown, as ^[, and the result is kept within the given length: 40 bytes come
  // back as 35.
  EXPECT_EQ(SafeHeaderText(std::string("A\0B\x01\r\x1b", 6), 35), "A^@B^A^M^[");
  EXPECT_EQ(SafeHeaderText(std::string(40, 'x'), 35), std::string(35, 'x'));
  EXPECT_EQ(SafeHeaderText("\x82t\xE9", 35), "\x82t\xE9");
}

}  // namespace
}  // namespace appgen
