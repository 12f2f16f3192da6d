// What the inbox takes in from its sources and what it refuses: a scan takes each
// application once, a changed file as a new version, and hostile messages are listed or
// passed over with their reason, never stored as applications. The sources are never
// changed.

#include "inbox/scan.h"

#include <gtest/gtest.h>

#include <map>

#include "applications.h"
#include "netmail/compose.h"
#include "netmail/message.h"

namespace appgen::inbox {
namespace {

namespace fs = std::filesystem;
using testing::Inbox;

// A message from 1:2/3 to `toName` at `to` with this subject and body, as a tosser
// stores it.
std::string Message(const std::string& toName, const FtnAddress& to, const std::string& subject,
                    const std::string& body) {
  // The serial is shared by every call and rises by one each time, so the first message gets
  // 0x1235, the next 0x1236, and no two messages in a test carry the same kludges.
  static std::uint32_t serial = 0x1234;
  NetmailMessage message;
  message.fromName = "Ann";
  message.toName = toName;
  message.subject = subject;
  message.from = {1, 2, 3, 0, ""};
  message.to = to;
  // The kludge lines go in front of the body, so a body's first line is the application's first
  // line, as a tosser would store it.
  message.text = Kludges({message.from, to, ++serial, 0, "test"}) + body;
  return StoredMessageBytes(message);
}

// The saved lines as a message carries them: CR line ends.
std::string AsMessageBody(std::string saved) {
  // Each line must end in CR LF; for "A\r\nB\r\n" the loop gives "A\rB\r", one CR per line, which
  // is how a message carries its text.
  std::string body;
  for (std::size_t at = 0; at < saved.size();) {
    const std::size_t end = saved.find("\r\n", at);
    body += saved.substr(at, end - at) + '\r';
    at = end + 2;
  }
  return body;
}

// Every file in `folder` with its bytes, to see that nothing changed.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  // Only the folder's own entries are read, keyed by file name, so two snapshots compare equal
  // just when the same names hold the same bytes, whatever order the folder lists them in.
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder))
    contents[entry.path().filename().string()] = testing::ReadFile(entry.path());
  return contents;
}

class Scanning : public ::testing::Test {
 protected:
  // Each test starts with empty netmail and saved folders and settings that name 1:2/1 and Munin,
  // the address and name a message must be sent to for the scan to look at it.
  Scanning() {
    fs::create_directories(folder / "netmail");
    fs::create_directories(folder / "saved");
    testing::WriteFile(folder / "inbox.cfg", "coordinator 1:2/1\ncoordinator-name Munin\n");
  }
  // The inbox runs with the test's folder as its place, so relative names in later tests, such as
  // "saved", "decline.txt" or "missing.cfg", are found there.
  testing::InboxRun Run(const std::vector<std::string>& arguments) {
    return Inbox(folder.path(), arguments);
  }
  testing::TempFolder folder;
  // The same address as the settings' coordinator line; messages sent to it pass the addressing
  // check.
  const FtnAddress coordinator{1, 2, 1, 0, ""};
};

TEST_F(Scanning, AFolderIsToldApartByWhatItHolds) {
  const struct {
    const char* file;
    SourceKind kind;
  } cases[] = {
      {"456-7890.123", SourceKind::File},
      {"12.msg", SourceKind::Netmail},
      {".appgen-receive-rate", SourceKind::Web},
      {".appgen-journal", SourceKind::Web},
  };
  // Every folder also holds NONUMBER.000, so the kind must come from the case's own file and not
  // from that one; the folder name includes the file, so no two cases share a folder.
  for (const auto& c : cases) {
    const fs::path source = folder / ("source-" + std::to_string(static_cast<int>(c.kind)) + c.file);
    fs::create_directories(source);
    testing::WriteFile(source / "NONUMBER.000", "");
    testing::WriteFile(source / c.file, "");
    EXPECT_EQ(KindOfFolder(source), c.kind) << c.file;
  }
}

TEST_F(Scanning, HostileMessagesAreListedOrPassedOverWithTheirReasonNeverStored) {
  // Two damaged copies of one good application: "BBS Name:" (9 characters) becomes "BBS Nane:",
  // and the 5 characters of "Raven" become an escape sequence and a bell.
  const std::string good = testing::SavedApplication(testing::Applicant(1));
  std::string relabelled = good;
  relabelled.replace(relabelled.find("BBS Name:"), 9, "BBS Nane:");
  std::string controlled = good;
  controlled.replace(controlled.find("Raven Road"), 5, "\x1B[2J\x07");
  struct Case {
    const char* what;
    std::string bytes;
    const char* listedAs;  // the fault listed, or nullptr for a message passed over
    const char* note;      // what the scan says of one passed over
  };
  // Four cases name a fault to list and four a note for a message passed over. Only the four
  // listed ones count as texts that are not an application.
  const Case cases[] = {
      {"a body of 1 MB", Message("Munin", coordinator, "Application: big", std::string(1 << 20, 'x')),
       "bytes long, more than any application", nullptr},
      {"a label changed", Message("Munin", coordinator, "Application: x", AsMessageBody(relabelled)),
       "line 24 does not start with the label", nullptr},
      {"control characters", Message("Munin", coordinator, "Application: x", AsMessageBody(controlled)),
       "holds a control character", nullptr},
      {"a message to someone else", Message("Hugin", {1, 2, 9, 0, ""}, "Application: x", AsMessageBody(good)),
       nullptr, "addressed to Hugin at 1:2/9"},
      {"to the coordinator's name at another node", Message("Munin", {1, 2, 9, 0, ""}, "x", AsMessageBody(good)),
       nullptr, "addressed to Munin at 1:2/9"},
      {"ordinary mail", Message("Munin", coordinator, "Hello", "How are you?\r"), nullptr,
       "carries no application"},
      {"shorter than a header", std::string(100, 'x'), nullptr, "shorter than a message's"},
      {"the text cut short", Message("Munin", coordinator, "Application: x", AsMessageBody(good).substr(0, 900)),
       "lines where an application has 41", nullptr},
  };
  // The messages are named 2.msg to 9.msg in case order; the second loop counts again from 2 to
  // find each case's file.
  unsigned number = 2;
  for (const Case& hostile : cases)
    testing::WriteFile(folder / "netmail" / (std::to_string(number++) + ".msg"), hostile.bytes);
  // Taken before the scan, so the last check shows that the scan neither changed nor removed a
  // source file.
  const auto before = Contents(folder / "netmail");

  const auto scan = Run({"scan", (folder / "netmail").string()});
  ASSERT_EQ(scan.exitCode, 0) << scan.errors;
  EXPECT_EQ(scan.out, "Took in 0 applications and 4 texts that are not an application.\n");
  const auto csv = Run({"list", "--csv"});
  const auto table = Run({"list", "--width", "200"});
  number = 2;
  for (const Case& hostile : cases) {
    SCOPED_TRACE(hostile.what);
    const std::string file = (folder / "netmail" / (std::to_string(number++) + ".msg")).string();
    if (hostile.listedAs) {
      EXPECT_NE(csv.out.find(file), std::string::npos);
      EXPECT_NE(csv.out.find(hostile.listedAs), std::string::npos) << csv.out;
    } else {
      // A trailing comma would mark the path as a CSV field, so its absence shows the message was
      // not listed at all.
      EXPECT_EQ(csv.out.find(file + ","), std::string::npos);
      EXPECT_NE(scan.errors.find(file + " was passed over: "), std::string::npos) << scan.errors;
      EXPECT_NE(scan.errors.find(hostile.note), std::string::npos) << scan.errors;
    }
  }
  // The size must be the whole message, the 1 MB body with its header and kludges, not a count
  // capped by how much the scan read.
  EXPECT_NE(csv.out.find("It is " + std::to_string(cases[0].bytes.size()) + " bytes long"),
            std::string::npos) << "the whole size, not what was read of it";
  // When the only newline is the last character, the list printed just one line, its header.
  EXPECT_EQ(Run({"list", "--state", "new"}).out.find('\n'), Run({"list", "--state", "new"}).out.size() - 1)
      << "nothing but the header: no application was stored";
  // A wide table is printed so no cell is cut short; the escape byte from the control-character
  // case must not appear in it.
  EXPECT_EQ(table.out.find('\x1B'), std::string::npos) << "no control byte reaches the terminal";
  EXPECT_EQ(Contents(folder / "netmail"), before);
}

TEST_F(Scanning, EachFileIsTakenOnceAndAChangedOneAsANewVersionBesideTheOld) {
  const std::string first = testing::SavedApplication(testing::Applicant(1));
  testing::WriteFile(folder / "saved/456-1001.312", first);
  testing::WriteFile(folder / "saved/corvo.dat", "the title picture");
  testing::WriteFile(folder / "saved/notes.txt", "not an application's name");
  // corvo.dat and notes.txt are not taken, and a second scan of the unchanged file takes nothing.
  EXPECT_EQ(Run({"scan", (folder / "saved").string()}).out, "Took in 1 application.\n");
  EXPECT_EQ(Run({"scan", (folder / "saved").string()}).out, "Took in 0 applications.\n");

  // Changing field 13 gives new text under the same file name, which the scan takes as version 2;
  // the JSON below shows that field as the nodes value.
  auto changed = testing::Applicant(1);
  changed[13] = "4";
  testing::WriteFile(folder / "saved/456-1001.312", testing::SavedApplication(changed));
  EXPECT_EQ(Run({"scan", (folder / "saved").string()}).out, "Took in 1 application.\n");
  // The same text again under another name (a backup) is not new either.
  testing::WriteFile(folder / "saved/456-1001.312.~1~", first);
  EXPECT_EQ(Run({"scan", (folder / "saved").string()}).out, "Took in 0 applications.\n");

  const auto json = Run({"list", "--json"}).out;
  EXPECT_NE(json.find("\"id\": 1, "), std::string::npos);
  EXPECT_NE(json.find("\"state\": \"replaced by 2\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"nodes\": \"4\""), std::string::npos) << json;

  // A rebuild reads everything again and keeps the coordinator's decisions.
  EXPECT_EQ(Run({"accept", "2"}).exitCode, 0);
  // A rebuild reads both distinct texts again, version 1 and version 2. The accepted state of 2
  // survives it.
  EXPECT_EQ(Run({"scan", "--rebuild", (folder / "saved").string()}).out, "Took in 2 applications.\n");
  EXPECT_NE(Run({"list", "--json"}).out.find("\"state\": \"accepted\""), std::string::npos);
}

// The answer to an application that came as a file: to answer 10's address, with the
// coordinator's own text, through the netmail folder or the outbound; none where there
// is no address to answer to.
TEST_F(Scanning, RepliesGoToAnswerTensAddressWithTheSettingsText) {
  fs::create_directories(folder / "outb");
  auto own = testing::Applicant(7);
  // The empty field 9 of the other applicant leaves application 2 with no address, which the last
  // part of the test relies on.
  own[9] = "1:2/7 ";  // read with its blanks trimmed, as the hub's receiver reads it
  auto none = testing::Applicant(8);
  none[9] = "";
  testing::WriteFile(folder / "saved/555-1007.312", testing::SavedApplication(own));
  testing::WriteFile(folder / "saved/555-1008.312", testing::SavedApplication(none));
  testing::WriteFile(folder / "decline.txt", "Not this time, sorry.\nTry again in spring.\n");
  // The reply goes through the netmail folder, and its text comes from decline.txt, not from the
  // program's own wording.
  testing::WriteFile(folder / "inbox.cfg",
                     "coordinator 1:2/1\ncoordinator-name Munin\nnetmail netmail\n"
                     "decline-text decline.txt\n");
  ASSERT_EQ(Run({"scan", "saved"}).exitCode, 0);

  const auto declined = Run({"reply", "1", "--decline"});
  ASSERT_EQ(declined.exitCode, 0) << declined.errors;
  // rfind at position 0 returning 0 means the output starts with this sentence.
  EXPECT_EQ(declined.out.rfind("appgen-inbox: wrote the reply to Applicant 7 at 1:2/7 as netmail message 2.msg", 0), 0u)
      << declined.out;
  std::string problem;
  // On failure the reader returns nothing and leaves its reason in `problem`, which the assertion
  // prints.
  const auto message = ReadStoredMessage(testing::ReadFile(folder / "netmail/2.msg"), problem);
  ASSERT_TRUE(message) << problem;
  // The trailing blank of "1:2/7 " is gone in the address the reply went to.
  EXPECT_EQ(message->to, (FtnAddress{1, 2, 7, 0, ""}));
  EXPECT_EQ(message->fromName, "Munin");
  EXPECT_EQ(message->subject, "Re: Application: BBS number 7");
  EXPECT_EQ(BodyLines(message->text), (std::vector<std::string>{"Not this time, sorry.", "Try again in spring."}));
  EXPECT_EQ(FindKludge(message->text, "REPLY"), std::nullopt) << "a file has no MSGID to name";
  EXPECT_NE(Run({"list", "--csv"}).out.find(",answered (declined),"), std::string::npos);

  // The settings now name an outbound instead of a netmail folder, and --again allows a second
  // answer to an application already answered.
  testing::WriteFile(folder / "inbox.cfg", "coordinator 1:2/1\ncoordinator-name Munin\noutbound outb\n");
  testing::WriteFile(folder / "own.txt", "Please call me.\n");
  const auto texted = Run({"reply", "1", "--text", "own.txt", "--again"});
  ASSERT_EQ(texted.exitCode, 0) << texted.errors;
  // The packet's name is net 2 and node 7 of 1:2/7, each as four hex digits.
  EXPECT_TRUE(fs::exists(folder / "outb/00020007.out")) << texted.out;
  EXPECT_NE(testing::ReadFile(folder / "outb/00020007.out").find("Please call me.\r"), std::string::npos);

  // Application 2 has no address, so the reply fails with exit code 1 and the application is not
  // marked as answered.
  const auto nowhere = Run({"reply", "2", "--decline"});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_NE(nowhere.errors.find("no address to answer to"), std::string::npos) << nowhere.errors;
  EXPECT_EQ(Run({"list", "--state", "answered"}).out.find("Applicant 8"), std::string::npos);
}

TEST_F(Scanning, MistakesOnTheCommandLineAndMissingApplicationsAreSaidInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* said;
  };
  // Mistakes in how the command is called end with exit code 2; a missing folder, application,
  // database or settings file ends with 1.
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"scan"}, 2, "scan needs a source"},
      {{"scan", "nowhere"}, 1, "nowhere is not a folder; it was not scanned"},
      {{"show"}, 2, "show takes one application's number"},
      {{"show", "x1"}, 2, "show takes one application's number"},
      {{"list", "--csv", "--json"}, 2, "exclude each other"},
      {{"show", "7"}, 1, "there is no application 7"},
      {{"reply", "7"}, 2, "reply needs --accept, --decline or --text FILE"},
      {{"list", "--db", "/nonexistent/folder/inbox.db"}, 1, "cannot be opened"},
      {{"list", "--config", "missing.cfg"}, 1, "missing.cfg"},
  };
  for (const Case& mistake : cases) {
    const auto run = Run(mistake.arguments);
    EXPECT_EQ(run.exitCode, mistake.exitCode) << mistake.said;
    EXPECT_NE(run.errors.find(mistake.said), std::string::npos) << run.errors;
  }
  // A bad value in the settings is reported with the file name and line number.
  testing::WriteFile(folder / "inbox.cfg", "coordinator nowhere\n");
  EXPECT_NE(Run({"list"}).errors.find("inbox.cfg, line 1: the coordinator's address"),
            std::string::npos);
}

}  // namespace
}  // namespace appgen::inbox
