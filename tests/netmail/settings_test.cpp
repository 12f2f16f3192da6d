/*
 * Checks the parser and loader of netmail.cfg: the coordinator address and name, tolerance for
 * comments, blank lines, spacing and a leading byte order mark, and error messages that name the
 * line and, when loaded from disk, the file. It also checks that the receive.cfg and inbox.cfg
 * parsers word coordinator mistakes the same way. A child process with a time limit shows that a
 * FIFO in the file's place is refused without blocking.
 */
#include "netmail/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "inbox/settings.h"
#include "processes.h"
#include "receive/receive_config.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// The file is read from APPGEN_SOURCE_DIR, so this test fails when data/netmail.cfg gets another
// coordinator address or name.
TEST(NetmailSettings, ReadsTheShippedFile) {
  const NetmailSettings settings =
      ParseNetmailSettings(testing::ReadFile(std::string(APPGEN_SOURCE_DIR) + "/data/netmail.cfg"));
  ASSERT_TRUE(settings.coordinator);
  EXPECT_EQ(FormatFtnAddress(*settings.coordinator), "93:100/2");
  EXPECT_EQ(settings.coordinatorName, "Munin");
}

TEST(NetmailSettings, TakesCommentsBlankLinesAndSpacesAndMayBeEmpty) {
  // Lines end in CRLF or LF, and leading spaces, a tab between key and value, and a space before
  // the CR are all absorbed. The address keeps its point 4 and domain "net".
  const NetmailSettings settings = ParseNetmailSettings(
      "# defaults\r\n\n  coordinator\t1:2/3.4@net \r\ncoordinator-name  The Boss\n");
  EXPECT_EQ(settings.coordinator, (FtnAddress{1, 2, 3, 4, "net"}));
  EXPECT_EQ(settings.coordinatorName, "The Boss");
  // A byte order mark, as an editor saving UTF-8 may write it, is no part of the first line.
  const NetmailSettings marked = ParseNetmailSettings("\xEF\xBB\xBF" "coordinator 1:2/3\n");
  // An address without a point or domain gets point 0 and an empty domain.
  EXPECT_EQ(marked.coordinator, (FtnAddress{1, 2, 3, 0, ""}));
  // A file of only comments leaves both optional settings unset instead of failing.
  const NetmailSettings none = ParseNetmailSettings("# nothing set\n");
  EXPECT_FALSE(none.coordinator);
  EXPECT_FALSE(none.coordinatorName);
}

TEST(NetmailSettings, RefusesMistakesNamingTheLine) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"coordinator 1:2", "line 1: the coordinator's address: no '/'"},
      {"\ncoordinator", "line 2: the coordinator's address"},
      {"coordinator 1:2/3\ncoordinator 1:2/4", "line 2: 'coordinator' is set twice"},
      {"coordinator-name", "line 1: the coordinator's name: a name cannot be empty"},
      {"coordinator-name 123456789012345678901234567890123456", "at most 35"},
      {"coordinator-name Mun\x01in", "printable ASCII"},
      {"coordinator-name M\xc3\xbcnin", "printable ASCII"},
      {"coordinator-name A\ncoordinator-name B", "line 2: 'coordinator-name' is set twice"},
      {"hub 1:2/3", "line 1: unknown setting"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "coordinator 1:2/3", "line 1: unknown setting"},
      {"\ncoordinator-name \xEF\xBB\xBFMunin", "line 2: the coordinator's name"},
  };
  for (const Case& c : cases) {
    try {
      ParseNetmailSettings(c.text);
      // Reaching here means the text was accepted; printing it names the case.
      ADD_FAILURE() << c.text;
    } catch (const SettingsError& error) {
      EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
    }
  }
}

// netmail.cfg, the hub's receive.cfg and the coordinator's inbox.cfg take the coordinator's
// two settings alike: a mistake a sysop makes in one is named the same in the others.
TEST(NetmailSettings, TheThreeSettingsFilesReadTheCoordinatorAlike) {
  // Returns the exception text, or "accepted" when the parse does not throw, so a parser that
  // accepts shows up as a mismatch rather than an escaped exception.
  const auto problem = [](auto parse, const std::string& text) -> std::string {
    try {
      parse(text);
    } catch (const std::exception& error) {
      return error.what();
    }
    return "accepted";
  };
  // The three wrappers drop their results so `problem` can call each one the same way.
  const auto netmail = [](const std::string& text) { ParseNetmailSettings(text); };
  const auto receive = [](const std::string& text) { ParseReceiveConfig(text); };
  const auto inbox = [](const std::string& text) { inbox::ParseInboxSettings(text); };
  for (const char* text : {"coordinator 1:2", "coordinator", "coordinator 1:2/3\ncoordinator 1:2/4",
                           "coordinator-name", "coordinator-name 123456789012345678901234567890123456",
                           "coordinator-name M\xc3\xbcnin", "coordinator-name A\ncoordinator-name B"}) {
    SCOPED_TRACE(text);
    const std::string expected = problem(netmail, text);
    // The netmail message must start with a line number, so the equalities below compare located
    // messages.
    EXPECT_TRUE(expected.starts_with("line ")) << expected;
    EXPECT_EQ(problem(receive, text), expected);
    EXPECT_EQ(problem(inbox, text), expected);
  }
  // Read right, both land where each program looks for them.
  const std::string good = "coordinator 1:2/3\ncoordinator-name Munin\n";
  // A hub config also needs inbox, netmail and from lines; the coordinator settings land in its
  // netmail member.
  const ReceiveConfig hub = ParseReceiveConfig(good + "inbox /i\nnetmail /n\nfrom 1:2/1\n");
  EXPECT_EQ(hub.netmail.coordinator, (FtnAddress{1, 2, 3, 0, ""}));
  EXPECT_EQ(hub.netmail.coordinatorName, "Munin");
  const inbox::InboxSettings coordinator = inbox::ParseInboxSettings(good);
  EXPECT_EQ(coordinator.coordinator, (FtnAddress{1, 2, 3, 0, ""}));
  EXPECT_EQ(coordinator.coordinatorName, "Munin");
}

TEST(NetmailSettings, LoadsFromTheCurrentFolderAndNamesTheFileInAMistake) {
  // The loader reads netmail.cfg from the current directory, so the test switches into a temporary
  // folder.
  testing::TempFolder folder;
  testing::InFolder in(folder.path());
  testing::WriteFile(folder / "netmail.cfg", "coordinator 2:3/4\n");
  EXPECT_EQ(LoadNetmailSettings().coordinator, (FtnAddress{2, 3, 4, 0, ""}));
  testing::WriteFile(folder / "netmail.cfg", "\n\nwhat\n");
  try {
    LoadNetmailSettings();
    ADD_FAILURE();
  } catch (const SettingsError& error) {
    EXPECT_STREQ(
        error.what(),
        "netmail.cfg, line 3: unknown setting (coordinator and coordinator-name are known)");
  }
}

// Only a regular file is read, and the open never waits: a FIFO in the settings' place
// cannot hold the program before it starts.
TEST(NetmailSettings, AFifoInTheFilesPlaceIsRefusedAtOnce) {
  testing::TempFolder folder;
  testing::InFolder in(folder.path());
  // No process opens the FIFO for writing, so an open that waited for a writer would block
  // forever.
  ASSERT_EQ(::mkfifo("netmail.cfg", 0644), 0);
  // The load runs in a child that is killed after five seconds, so a blocking open fails the test
  // instead of hanging it. The child reports success only for this exact message.
  EXPECT_TRUE(testing::InChildWithin(std::chrono::seconds(5), [] {
    try {
      LoadNetmailSettings();
    } catch (const SettingsError& error) {
      return std::string(error.what()) == "netmail.cfg: not a regular file";
    }
    return false;
  }));
}

}  // namespace
}  // namespace appgen
