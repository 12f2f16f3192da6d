// The door's command line: its options, and mistakes in it.

#include "hosts/options.h"

#include <gtest/gtest.h>

namespace appgen {
namespace {

// The test parses a full door command line, then one with only --door to show the defaults, then
// --plain with and without --door, and last a table of wrong command lines that must each fail
// with a message.
TEST(DoorOptions, DoorOptionsAreReadAndCheckedWithTheDoor) {
  std::string problem;
  const auto options =
      ParseOptions({"--door", "/bbs/node3/door32.sys", "--socket", "5", "--telnet", "off",
                    "--charset", "utf8", "--rows", "25", "--minutes", "30", "--idle", "2", "--log",
                    "/var/log/door.log"},
                   problem);
  ASSERT_TRUE(options) << problem;
  EXPECT_EQ(options->frontEnd, FrontEnd::Door);
  EXPECT_EQ(options->door.dropFile, "/bbs/node3/door32.sys");
  EXPECT_EQ(options->door.socket, 5);
  EXPECT_EQ(options->door.telnet, false);
  EXPECT_TRUE(options->door.utf8);
  EXPECT_EQ(options->door.rows, 25);
  EXPECT_EQ(options->door.minutes, 30);
  EXPECT_EQ(options->door.idleMinutes, 2);
  EXPECT_EQ(options->door.logFile, "/var/log/door.log");

  // With only a drop file given, the defaults show: telnet off, utf8 off, an idle limit of 5
  // minutes, and a log file named appgen-door.log with no folder, so it is relative to wherever
  // the door is started.
  const auto plain = ParseOptions({"--door", "DOOR.SYS"}, problem);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->door.telnet);
  EXPECT_FALSE(plain->door.utf8);
  EXPECT_EQ(plain->door.idleMinutes, 5);
  EXPECT_EQ(plain->door.logFile, "appgen-door.log");

  // Plain mode: the terminal's unless the door's.
  const auto plainTerminal = ParseOptions({"--plain"}, problem);
  ASSERT_TRUE(plainTerminal) << problem;
  EXPECT_EQ(plainTerminal->frontEnd, FrontEnd::Terminal);
  EXPECT_TRUE(plainTerminal->plain);
  const auto plainDoor = ParseOptions({"--plain", "--door", "d"}, problem);
  ASSERT_TRUE(plainDoor) << problem;
  EXPECT_EQ(plainDoor->frontEnd, FrontEnd::Door);
  EXPECT_TRUE(plainDoor->plain);

  // Each entry pairs the arguments with a fragment the problem text must contain; the match is by
  // substring, so the socket entry leaves its upper bound unchecked. The oversized values (100000
  // rows, 2147483647 minutes, 99999999999 idle, the last beyond a 32-bit int) must be refused with
  // the same range message as a too-small one.
  const std::pair<std::vector<std::string>, const char*> mistakes[] = {
      {{"--door"}, "'--door' needs a drop file"},
      {{"--door", "d", "--socket", "x"}, "'--socket' needs a number from 0 to"},
      {{"--door", "d", "--rows", "0"}, "'--rows' needs a number from 1 to 255"},
      {{"--door", "d", "--rows", "100000"}, "'--rows' needs a number from 1 to 255"},
      {{"--door", "d", "--minutes", "2147483647"}, "'--minutes' needs a number from 1 to 1000000"},
      {{"--door", "d", "--idle", "99999999999"}, "'--idle' needs a number from 1 to 1000000"},
      {{"--door", "d", "--telnet", "maybe"}, "'--telnet' takes on or off"},
      {{"--door", "d", "--charset", "latin1"}, "'--charset' takes cp437 or utf8"},
      {{"--idle", "3"}, "go with --door"},
      {{"--door", "d", "--terminal"}, "cannot be combined"},
      {{"--plain", "--window"}, "'--plain' goes with --terminal or --door"},
      {{"--script", "s", "--plain"}, "'--plain' goes with --terminal or --door"},
  };
  for (const auto& [args, says] : mistakes) {
    // The problem text is cleared so that each fragment must come from this case's own message and
    // not from one written earlier.
    problem.clear();
    // args.back() names the case if the parse wrongly succeeds.
    EXPECT_FALSE(ParseOptions(args, problem)) << args.back();
    EXPECT_NE(problem.find(says), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace appgen
