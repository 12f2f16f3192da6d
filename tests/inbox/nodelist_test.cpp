// The nodelist read strictly line by line, its nets and free numbers, and the applicant's
// drafted line, which must read back by the same rules.

#include "inbox/nodelist.h"

#include <gtest/gtest.h>

#include <regex>

#include "applications.h"

namespace appgen::inbox {
namespace {

// The trailing fields of a Host line all become flags, in order, one flag keeping its colon and
// host. Formatting the parsed line must give back the input exactly, so the reader and the writer
// round-trip.
TEST(NodelistLine, ReadsTheFieldsOfEachKindOfLine) {
  std::string problem;
  const auto host = ParseNodelistLine("Host,100,Raven_Net,Chicago_IL,Munin,1-312-555-0001,9600,CM,XA,INA:hub.example", problem);
  ASSERT_TRUE(host) << problem;
  EXPECT_EQ(host->keyword, "Host");
  EXPECT_EQ(host->number, 100);
  EXPECT_EQ(host->name, "Raven_Net");
  EXPECT_EQ(host->location, "Chicago_IL");
  EXPECT_EQ(host->sysop, "Munin");
  EXPECT_EQ(host->phone, "1-312-555-0001");
  EXPECT_EQ(host->speed, 9600u);
  EXPECT_EQ(host->flags, (std::vector<std::string>{"CM", "XA", "INA:hub.example"}));
  EXPECT_EQ(FormatNodelistLine(*host),
            "Host,100,Raven_Net,Chicago_IL,Munin,1-312-555-0001,9600,CM,XA,INA:hub.example");
  // An ordinary node line has an empty keyword, and with exactly seven fields it has no flags.
  // "-Unpublished-" is taken as a phone, and 300 as a speed.
  const auto node = ParseNodelistLine(",7,Nest,Here,Ann,-Unpublished-,300", problem);
  ASSERT_TRUE(node) << problem;
  EXPECT_EQ(node->keyword, "");
  EXPECT_TRUE(node->flags.empty());
}

// Each line breaks one rule, named beside it. The reader must refuse it and also fill `problem`,
// so no refusal comes without a reason.
TEST(NodelistLine, RefusesEveryLineThatBreaksARule) {
  const std::string longName(150, 'n');
  const char* const lines[] = {
      ",7,Nest,Here,Ann,1-2-3-4",                 // six fields
      "Node,7,Nest,Here,Ann,1-2-3-4,9600",        // no such keyword
      ",x,Nest,Here,Ann,1-2-3-4,9600",            // number
      ",40000,Nest,Here,Ann,1-2-3-4,9600",        // number too large
      ",7,The Nest,Here,Ann,1-2-3-4,9600",        // space in the name
      ",7,Nest,,Ann,1-2-3-4,9600",                // empty location
      ",7,Nest,Here,Ann\x01,1-2-3-4,9600",        // control in the sysop
      ",7,Nest,Here,Ann,555 0100,9600",           // phone
      ",7,Nest,Here,Ann,1--2,9600",               // empty phone group
      ",7,Nest,Here,Ann,12345,9600",              // one group
      ",7,Nest,Here,Ann,1-2-3-4,fast",            // speed
      ",7,Nest,Here,Ann,1-2-3-4,9600,CM,,XA",     // empty flag
  };
  for (const char* line : lines) {
    std::string problem;
    EXPECT_FALSE(ParseNodelistLine(line, problem)) << line;
    EXPECT_FALSE(problem.empty()) << line;
  }
  std::string problem;
  // A name of 150 characters is refused too. This line is built from a std::string, so it stands
  // outside the array of C strings, and only the refusal is checked.
  EXPECT_FALSE(ParseNodelistLine(",7," + longName + ",Here,Ann,1-2-3-4,9600", problem));
}

// Lines starting with ';' are comments, the one-field line is a problem, and the 1Ah byte ends the
// list, so the ",99" line after it never counts.
constexpr const char* kSmallNodelist =
    ";A CorvoNet Nodelist for Friday, December 11, 2026 -- Day number 345 : 12345\r\n"
    ";S comment\r\n"
    "Zone,93,CorvoNet,Chicago_IL,Munin,1-312-555-0001,9600,CM\r\n"
    "Host,100,Raven_Net,Chicago_IL,Munin,1-312-555-0002,9600,CM\r\n"
    ",1,Rookery,Chicago_IL,Hugin,1-312-555-0003,9600,V34\r\n"
    "Hub,2,Munin's_Hub,Chicago_IL,Munin,1-312-555-0004,9600\r\n"
    ",7,Nest,Evanston_IL,Ann_Aberg,1-312-555-0005,9600\r\n"
    "Down,5,Old_Nest,Evanston_IL,Old_Sysop,-Unpublished-,300\r\n"
    "Host,200,Far_Net,Elsewhere,Hal,1-1-1-1,9600\r\n"
    ",1,Far_BBS,Elsewhere,Far_Sysop,1-1-1-2,9600\r\n"
    "this line is broken\r\n"
    "\x1A"
    ",99,After_The_End,Nowhere,Nobody,1-1-1-3,9600\r\n";

// The eight systems are Zone 93, Host 100, its nodes 1, 2 (Hub), 7 and 5 (Down), then Host 200 and
// its node 1. Nothing is read past 1Ah.
TEST(Nodelist, GivesEachSystemItsAddressAndTheNextFreeNumberOfANet) {
  const Nodelist nodelist = ParseNodelist(kSmallNodelist);
  ASSERT_EQ(nodelist.systems.size(), 8u);
  // A Zone line is its own net with node 0, giving 93:93/0. Index 4, node 7 under Host 100, gives
  // 93:100/7.
  EXPECT_EQ(FormatFtnAddress(nodelist.systems[0].address), "93:93/0");
  EXPECT_EQ(FormatFtnAddress(nodelist.systems[4].address), "93:100/7");
  EXPECT_EQ(FormatFtnAddress(nodelist.systems[7].address), "93:200/1");
  EXPECT_EQ(nodelist.problems, (std::vector<std::string>{"line 11: it has 1 fields, not at least 7"}));
  // Net 100 holds 1, 2, 5 and 7, and the answer is 8, not 3: one past the highest number taken.
  // Numbers given out count as well, so {8, 12} gives 13. Given 3 is below 7 and changes nothing.
  // A net that is not listed gives no number.
  EXPECT_EQ(NextFreeNode(nodelist, 100), 8);  // past the Down node 5 and node 7
  EXPECT_EQ(NextFreeNode(nodelist, 200), 2);
  EXPECT_EQ(NextFreeNode(nodelist, 300), std::nullopt);
  EXPECT_EQ(NextFreeNode(nodelist, 100, {8, 12}), 13) << "past the numbers given out too";
  EXPECT_EQ(NextFreeNode(nodelist, 100, {3}), 8);
  EXPECT_EQ(ZoneOfNet(nodelist, 100), 93);
  EXPECT_TRUE(NodeTaken(nodelist, 100, 5));
  EXPECT_FALSE(NodeTaken(nodelist, 100, 6));
  // A node line before any Zone or Host line has no net to belong to, so it is one problem.
  EXPECT_EQ(ParseNodelist(",3,Early,Here,Ann,1-2-3-4,9600\n").problems.size(), 1u)
      << "a node before any net";
}

// The fields as the nodelist's rules give them, stated here on their own: the line the
// draft makes must pass them as well as the reader.
const std::regex kStandardLine(
    "(|Zone|Region|Host|Hub|Pvt|Hold|Down),[0-9]{1,5},[!-+\\--~]+,[!-+\\--~]+,[!-+\\--~]+,"
    "([0-9]+(-[0-9]+)+|-Unpublished-),(300|1200|2400|9600|19200|38400|57600|115200)(,[!-+\\--~]+)*");

// The example traced: spaces become underscores, and the name's comma goes, so "Nest, \"best\""
// becomes "Nest_\"best\"". Å becomes A, city and state are joined, and the phone gets a leading
// "1-". A speed of 33600 is written as 9600. The modem model gives V34 and V42B, and binkd gives
// IBN.
TEST(NodelistDraft, TheApplicantsLineHoldsTheirAnswersInTheStandardForm) {
  auto utf8 = testing::Applicant(1);
  utf8[1] = "Ann \xC3\x85" "berg, Jr.";
  utf8[4] = "Saint Paul";
  utf8[5] = "MN";
  utf8[11] = "The Crow's Nest, \"best\"";
  utf8[12] = "123-456-7890";
  utf8[16] = "33600";
  utf8[17] = "USR Courier V.34 V.42bis";
  utf8[19] = "binkd";
  std::vector<std::string> notes;
  const NodelistLine line = DraftNodelistLine(utf8, 8, notes);
  const std::string text = FormatNodelistLine(line);
  EXPECT_EQ(text, ",8,The_Crow's_Nest_\"best\",Saint_Paul_MN,Ann_Aberg_Jr.,1-123-456-7890,9600,V34,"
                  "V42B,IBN");
  EXPECT_TRUE(std::regex_match(text, kStandardLine)) << text;
  std::string problem;
  EXPECT_TRUE(ParseNodelistLine(text, problem)) << problem;
  EXPECT_FALSE(notes.empty()) << "what is left for the coordinator is said";

  // A number without an area code turns into -Unpublished-, "fast" into 300 and an empty BBS name
  // into "Unnamed". The line then starts with Pvt, and at least four notes explain these changes.
  utf8[12] = "555-0100";
  utf8[16] = "fast";
  utf8[11] = "";
  notes.clear();
  const std::string unpublished = FormatNodelistLine(DraftNodelistLine(utf8, 9, notes));
  EXPECT_EQ(unpublished.substr(0, 13), "Pvt,9,Unnamed");
  EXPECT_NE(unpublished.find(",-Unpublished-,300"), std::string::npos) << unpublished;
  EXPECT_TRUE(std::regex_match(unpublished, kStandardLine)) << unpublished;
  EXPECT_GE(notes.size(), 4u);
}

// A system that answers no telephone: no dial-up number and no modem flags, its
// internet host (where it gives one) in the internet flags.
TEST(NodelistDraft, ASystemWithoutATelephoneGetsNoNumberAndNoModemFlags) {
  const struct {
    const char* number;
    const char* speed;
    const char* model;
    const char* line;
  } cases[] = {
      {"312-555-1001", "none (telnet only)", "", "Pvt,9,BBS_number_1,Town1_IL,Applicant_1,-Unpublished-,300,IBN"},
      {"312-555-1001", "33600", "none", "Pvt,9,BBS_number_1,Town1_IL,Applicant_1,-Unpublished-,300,IBN"},
      {"bbs.example.org", "14400", "USR Sportster",
       ",9,BBS_number_1,Town1_IL,Applicant_1,-Unpublished-,300,INA:bbs.example.org,IBN"},
      {"telnet://BBS.Example.org:2323", "telnet", "",
       ",9,BBS_number_1,Town1_IL,Applicant_1,-Unpublished-,300,INA:bbs.example.org,ITN:2323,IBN"},
  };
  // A telnet-only speed or a modem of "none" gives Pvt with no number. A host name in place of a
  // number keeps the empty keyword and becomes INA, lowercased, and a port such as 2323 adds
  // ITN:2323.
  for (const auto& c : cases) {
    auto utf8 = testing::Applicant(1);
    utf8[12] = c.number;
    utf8[16] = c.speed;
    utf8[17] = c.model;
    std::vector<std::string> notes;
    const std::string text = FormatNodelistLine(DraftNodelistLine(utf8, 9, notes));
    EXPECT_EQ(text, c.line) << c.number << ' ' << c.speed;
    EXPECT_TRUE(std::regex_match(text, kStandardLine)) << text;
    // The first note always says the system answers no telephone, whichever of these four ways it
    // showed.
    EXPECT_NE(notes.front().find("answers no telephone"), std::string::npos) << notes.front();
  }
}

}  // namespace
}  // namespace appgen::inbox
