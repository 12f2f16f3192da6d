// appgen with the netmail options, run whole: what cannot work is refused before the
// program starts; what is sent, or not, is said after it has ended.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "application_script.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

TEST(NetmailRun, WhatCannotWorkIsRefusedBeforeTheProgramStartsInOneSentence) {
  testing::TempFolder folder;
  fs::create_directory(folder / "run");
  fs::create_directory(folder / "netmail");
  fs::create_directory(folder / "locked");
  ::chmod((folder / "locked").c_str(), 0555);
  testing::WriteFile(folder / "file", "");
  const std::string netmail = (folder / "netmail").string();
  struct Case {
    std::vector<std::string> args;
    std::string settings;  // netmail.cfg in the folder, when not empty
    std::string says;
  };
  // Each expected string is the whole standard error of its run, so any extra output fails the
  // case.
  std::vector<Case> cases = {
      {{"--netmail", (folder / "missing").string(), "--coordinator", "1:2/1"},
       "",
       "appgen: the netmail folder '" + (folder / "missing").string() + "' does not exist\n"},
      {{"--outbound", (folder / "file").string(), "--coordinator", "1:2/1"},
       "",
       "appgen: the outbound folder '" + (folder / "file").string() + "' is not a folder\n"},
      {{"--netmail", netmail},
       "",
       "appgen: --netmail needs the coordinator's address (--coordinator, or the network's "
       "netmail.cfg)\n"},
      {{"--netmail", netmail},
       "coordinator 1:2\n",
       "appgen: the netmail settings netmail.cfg, line 1: the coordinator's address: no '/' after "
       "the net\n"},
      {{"--netmail", netmail, "--coordinator", "1:2/1", "--from", "1:2/x"},
       "",
       "appgen: '--from' needs an address zone:net/node[.point], e.g. 1:2/3, and '1:2/x' is not "
       "one: the node is "
       "not a number\nTry 'appgen --help'.\n"},
  };
  // Root can write into a read-only folder, so the not-writable case is added only for other
  // users.
  if (::geteuid() != 0) {
    cases.push_back(
        {{"--netmail", (folder / "locked").string(), "--coordinator", "1:2/1"},
         "",
         "appgen: the netmail folder '" + (folder / "locked").string() + "' is not writable\n"});
  }
  for (const Case& c : cases) {
    // Removes the previous case's netmail.cfg, so each case sees only its own settings.
    fs::remove(folder / "run" / "netmail.cfg");
    if (!c.settings.empty()) testing::WriteFile(folder / "run" / "netmail.cfg", c.settings);
    // The script named here does not exist. Exit code 2, the exact sentence and an empty netmail
    // folder together show the refusal came before anything was read or sent.
    std::vector<std::string> args = {"--script", (folder / "no-such-script").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = testing::RunAppgenWith(folder / "run", args);
    EXPECT_EQ(run.exitCode, 2) << c.says;
    EXPECT_EQ(run.errors, c.says);
    EXPECT_TRUE(fs::is_empty(folder / "netmail"));
  }
  ::chmod((folder / "locked").c_str(), 0755);
  // A door writes nothing to standard error: what is wrong goes to its log line (and
  // here the missing drop file ends it).
  const auto door = testing::RunAppgenWith(folder / "run", {"--door", "door32.sys", "--netmail", netmail, "--coordinator", "1:2/1"});
  // As a door, the run still exits with 2 but prints nothing to standard error. The reason is
  // written to appgen-door.log in the run folder instead.
  EXPECT_EQ(door.exitCode, 2);
  EXPECT_EQ(door.errors, "");
  EXPECT_NE(testing::ReadFile(folder / "run/appgen-door.log")
                .find("netmail: not sent: as a door, --netmail and --outbound need --from, the hub's own address"),
            std::string::npos);
}

TEST(NetmailRun, WhenNothingCanBeSentTheLineSaysWhyAndWhereTheApplicationIs) {
  testing::TempFolder folder;
  fs::create_directory(folder / "run");
  fs::create_directory(folder / "netmail");
  testing::CopyDataFiles(folder / "run");
  ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  // Every answer in the form script is "soon", so answer 10, the FIDO Address, is not an FTN
  // address.
  testing::WriteFile(folder / "keys", testing::FormScript("soon"));
  const auto run =
      testing::RunAppgenWith(folder / "run", {"--script", (folder / "keys").string(), "--netmail",
                                              (folder / "netmail").string(), "--coordinator",
                                              "93:100/2", "--coordinator-name", "Munin"});
  // The run still ends with 0: the application is complete, and only the netmail could not be
  // sent.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      run.errors,
      "appgen: 456-7890.123 was not sent to Munin at 93:100/2: answer 10 (FIDO Address) 'soon' "
      "is not a usable address (no ':' after the zone), so give yours with --from; the "
      "application is saved as " +
          (folder / "run/456-7890.123").string() + "\n");
  EXPECT_TRUE(fs::is_empty(folder / "netmail"));
  // The saved application holds the answer with CR LF line ends, so it can be found and sent by
  // hand.
  EXPECT_NE(testing::ReadFile(folder / "run/456-7890.123").find("\r\nFIDO Address:  soon\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace appgen
