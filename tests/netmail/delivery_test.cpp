/*
 * Tests DeliverApplication, which turns the lines of a saved application into a netmail message.
 * The message is a numbered .msg file in a netmail folder or a packet in an outbound, optionally
 * with a file attach carrying a copy made from the lines. ReadDeliveredText reads the written text
 * back, and MakeNetmailPlan checks the options a plan is made from. The Delivery fixture makes a
 * temporary folder with netmail and outb subfolders and a preset plan; each test changes route,
 * origin or attach before calling DeliverApplication.
 */
#include "netmail/delivery.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <vector>

#include "netmail/message.h"
#include "processes.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

const auto& kLabels = testing::kFormLabels;

// Builds a separator line and then, for each form label, a "label:  answer" line followed by a
// separator. The 0-based k of 1, 9 and 11 are answers 2, 10 and 12, which carry the given name,
// address and board.
std::vector<std::string> Application(const std::string& name, const std::string& address,
                                     const std::string& bbs) {
  const std::string separator(77, '\xC4');
  std::vector<std::string> lines{separator};
  for (std::size_t k = 0; k < kLabels.size(); ++k) {
    std::string answer = k == 1    ? name
                         : k == 9  ? address
                         : k == 11 ? bbs
                                   : "answer " + std::to_string(k + 1);
    lines.push_back(kLabels[k] + ":  " + answer);
    lines.push_back(separator);
  }
  return lines;
}

// Ends every line with CR, the line end used in message text.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\r';
  return text;
}

class Delivery : public ::testing::Test {
 protected:
  // folder is declared before in, so it is built first and its path is ready for this initializer.
  Delivery() : in(folder.path()) {
    fs::create_directory(folder / "netmail");
    fs::create_directory(folder / "outb");
    plan.folder = folder / "netmail";
    plan.coordinator = {93, 100, 2, 0, ""};
    plan.coordinatorName = "Munin";
    plan.programId = "appgen 9.9";
  }
  std::string Message(unsigned number) const {
    return testing::ReadFile(folder / "netmail" / (std::to_string(number) + ".msg"));
  }
  testing::TempFolder folder;
  testing::InFolder in;
  NetmailPlan plan;
};

// Cuts a fixed-size header field at its first NUL; a field with no NUL comes back whole.
std::string Field(const std::string& bytes, std::size_t offset, std::size_t size) {
  const std::string field = bytes.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

TEST_F(Delivery, TheApplicationBecomesAMessageFromItsSenderWithTheLinesByteForByte) {
  auto lines = Application(
      "Ann \x8E"
      "berg",
      " 1:2/3 ", "The Crow's Nest");
  lines[5] =
      "Address:  \x01"
      "evil\r\n";  // an answer with controls in it
  // The answer " 1:2/3 ", spaces and all, becomes the origin 1:2/3 in INTL, since plan.from is
  // unset.
  const DeliveryOutcome outcome = DeliverApplication(plan, "456-7890.123", lines);
  ASSERT_TRUE(outcome.sent) << outcome.summary;
  EXPECT_EQ(outcome.summary, "sent 456-7890.123 to Munin at 93:100/2 as netmail message 2.msg in " +
                                 (folder / "netmail").string());
  const std::string bytes = Message(2);
  EXPECT_EQ(Field(bytes, 0, 36),
            "Ann \x8E"
            "berg");
  EXPECT_EQ(Field(bytes, 36, 36), "Munin");
  EXPECT_EQ(Field(bytes, 72, 72), "Application: The Crow's Nest");
  EXPECT_EQ(bytes[186], '\x81');  // private, kill when sent
  EXPECT_EQ(bytes[187], '\x01');  // local
  const std::string text = bytes.substr(kStoredHeaderSize);
  EXPECT_TRUE(text.starts_with("\x01INTL 93:100/2 1:2/3\r\x01MSGID: 1:2/3 ")) << text;
  for (const char* kludge : {"\x01TZUTC: ",
                             "\x01"
                             "CHRS: CP437 2\r",
                             "\x01PID: appgen 9.9\r"}) {
    EXPECT_NE(text.find(kludge), std::string::npos) << kludge;
  }
  auto carried = lines;
  // Inside a line the 01 byte is carried unchanged, while the CR and LF of the answer become ^M^J.
  carried[5] =
      "Address:  \x01"
      "evil^M^J";
  // The text ends with the lines joined by CR and a closing NUL, and no LF appears anywhere in it.
  const std::string body = Joined(carried) + '\0';
  ASSERT_GE(text.size(), body.size());
  EXPECT_EQ(text.substr(text.size() - body.size()), body);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// The one file in the attach spool of `folder`.
fs::path AttachedCopy(const fs::path& folder) {
  // Returns an empty path unless exactly one regular file lies under .appgen, so the caller's
  // emptiness check fails on none as well as on several.
  std::vector<fs::path> copies;
  for (const auto& entry : fs::recursive_directory_iterator(folder / ".appgen")) {
    if (entry.is_regular_file()) copies.push_back(entry.path());
  }
  return copies.size() == 1 ? copies[0] : fs::path();
}

TEST_F(Delivery, FromTheGivenAddressAsAPointWithAFileAttach) {
  // The origin is a point, 1:2/3.4. Its point shows in header byte 182 and in FMPT, and the
  // subject holds the full path of the copy.
  plan.from = FtnAddress{1, 2, 3, 4, ""};
  plan.attach = true;
  testing::WriteFile(folder / "456-7890.123", "saved");
  const auto lines = Application("Ann", "none", "Nest");
  const DeliveryOutcome outcome = DeliverApplication(plan, "456-7890.123", lines);
  ASSERT_TRUE(outcome.sent) << outcome.summary;
  const fs::path copy = AttachedCopy(folder / "netmail");
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(copy.filename(), "456-7890.123");
  std::string file;
  // The copy is the lines joined by CRLF, not the saved file's "saved", which stays as it was.
  for (const auto& line : lines) file += line + "\r\n";
  EXPECT_EQ(testing::ReadFile(copy), file) << "made from the lines, not from the saved file";
  const std::string bytes = Message(2);
  EXPECT_EQ(Field(bytes, 72, 72), copy.string());
  EXPECT_TRUE(outcome.summary.ends_with(" with the file attached (its copy " + copy.string() + ")"))
      << outcome.summary;
  EXPECT_EQ(bytes[186], '\x91');  // file attached as well
  EXPECT_EQ(bytes[182], 4);       // origin point
  EXPECT_NE(bytes.find("\x01"
                       "FMPT 4\r"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), "saved");
}

// What a file attach sends is a copy made from the application's own lines, in a folder
// of its own: a path holding a space (which the tosser would split), a later save of the
// same number, or a long path to the saved file change nothing about it.
TEST_F(Delivery, AFileAttachSendsACopyOfThisApplicationThatNothingCanReplace) {
  plan.attach = true;
  plan.from = FtnAddress{1, 2, 3, 0, ""};
  // An 80-character folder under a name with a space, so any path taken from it would hold a space
  // and exceed 71 characters.
  const fs::path spaced = folder / "Ann's BBS" / std::string(80, 'x');
  fs::create_directories(spaced);
  testing::InFolder there(spaced);
  const auto first = Application("Ann", "", "Nest");
  const auto second = Application("Bob", "", "Roost");
  const auto fileOf = [](const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
  };
  // Both routes are run in turn, and the saved files are removed at the end of each pass so the
  // next pass starts with none.
  for (const NetmailRoute route : {NetmailRoute::Folder, NetmailRoute::Outbound}) {
    SCOPED_TRACE(route == NetmailRoute::Folder ? "netmail folder" : "outbound");
    plan.route = route;
    plan.folder = folder / (route == NetmailRoute::Folder ? "netmail" : "outb");
    plan.coordinator = {1, 2, 1, 0, ""};
    // Ann's application is saved, then Bob's of the same number keeps hers as a backup.
    testing::WriteFile(spaced / "456-7890.123", fileOf(first));
    const DeliveryOutcome ann = DeliverApplication(plan, "456-7890.123", first);
    ASSERT_TRUE(ann.sent) << ann.summary;
    // The first file is kept as a backup before the second application is saved under the same
    // name and delivered.
    fs::rename(spaced / "456-7890.123", spaced / "456-7890.123.~1~");
    testing::WriteFile(spaced / "456-7890.123", fileOf(second));
    const DeliveryOutcome bob = DeliverApplication(plan, "456-7890.123", second);
    ASSERT_TRUE(bob.sent) << bob.summary;
    // The files named to be sent: from the two stored messages' subjects, or the flow file.
    std::vector<std::string> named;
    if (route == NetmailRoute::Folder) {
      for (const unsigned number : {2u, 3u}) named.push_back(Field(Message(number), 72, 72));
    } else {
      // Coordinator 1:2/1 gives the flow file 00020001.flo, net 2 and node 1 each as four hex
      // digits. Lines starting with ^ name files to send; those ending in .pkt are the packets,
      // not attachments.
      const std::string flow = testing::ReadFile(plan.folder / "00020001.flo");
      for (std::size_t at = 0; at < flow.size();) {
        const std::size_t end = flow.find('\n', at);
        if (flow.compare(at, 1, "^") == 0 && flow.compare(end - 4, 4, ".pkt") != 0)
          named.push_back(flow.substr(at + 1, end - at - 1));
        at = end + 1;
      }
    }
    // Each copy must be free of spaces, at most 71 characters long, carry the application's name,
    // and still hold its own application after the saved file was replaced.
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].find(' '), std::string::npos) << named[0];
    EXPECT_LE(named[0].size(), 71u);
    EXPECT_EQ(fs::path(named[0]).filename(), "456-7890.123");
    EXPECT_EQ(fs::path(named[1]).filename(), "456-7890.123");
    EXPECT_EQ(testing::ReadFile(named[0]), fileOf(first)) << "Ann's file goes as Ann's";
    EXPECT_EQ(testing::ReadFile(named[1]), fileOf(second));
    fs::remove(spaced / "456-7890.123");
    fs::remove(spaced / "456-7890.123.~1~");
  }
}

TEST_F(Delivery, AFileAttachNeedsANameAndAFolderAFlowFileCarries) {
  plan.attach = true;
  const auto lines = Application("Ann", "1:2/3", "Nest");
  // A name holding a line feed or a space is refused, and an 80-character name is over the
  // 71-character limit.
  for (const char* name : {"456\n^x.123", "456 7890.123"}) {
    const DeliveryOutcome refused = DeliverApplication(plan, name, lines);
    EXPECT_FALSE(refused.sent);
    EXPECT_NE(refused.summary.find("its name holds a space or a control character"), std::string::npos)
        << refused.summary;
  }
  const DeliveryOutcome tooLong = DeliverApplication(plan, std::string(80, 'a'), lines);
  EXPECT_FALSE(tooLong.sent);
  EXPECT_NE(tooLong.summary.find("longer than the 71 characters"), std::string::npos)
      << tooLong.summary;
  fs::create_directory(folder / "net mail");
  plan.folder = folder / "net mail";
  const DeliveryOutcome spaced = DeliverApplication(plan, "456-7890.123", lines);
  EXPECT_FALSE(spaced.sent);
  EXPECT_NE(spaced.summary.find("holds a space"), std::string::npos) << spaced.summary;
  // After the refusals, only folders and .appgen-msgid may be left in either folder.
  for (const char* sub : {"netmail", "net mail"}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder / sub)) {
      EXPECT_TRUE(entry.is_directory() || entry.path().filename() == ".appgen-msgid") << entry.path();
    }
  }
}

TEST_F(Delivery, ADoorCallerIsNamedAboveTheApplication) {
  plan.from = FtnAddress{1, 2, 1, 0, ""};
  const auto lines = Application("Ann", "whatever", "Nest");
  const DeliveryOutcome outcome =
      DeliverApplication(plan, "456-7890.123", lines, DoorCaller{"Ann Real", "AREA:51", 3});
  ASSERT_TRUE(outcome.sent) << outcome.summary;
  const std::string bytes = Message(2);
  EXPECT_EQ(Field(bytes, 0, 36), "Ann Real");
  const std::string text = bytes.substr(kStoredHeaderSize);
  EXPECT_NE(text.find("\x01PID: appgen 9.9\rApplication of a caller of the door at 1:2/1\r"
                      "Caller: AREA:51, node 3\r\r" +
                      Joined(lines)),
            std::string::npos);
}

// What DeliverApplication writes is read back as the 41 lines (and a door's caller), and
// nothing laid out otherwise passes for them.
TEST_F(Delivery, TheWrittenTextReadsBackAsTheApplicationAndNothingElseDoes) {
  plan.from = FtnAddress{1, 2, 1, 0, ""};
  const auto lines = Application("Ann", "1:2/3", "Nest");
  // These two calls become messages 2 and 3; only message 3 carries a door caller.
  ASSERT_TRUE(DeliverApplication(plan, "456-7890.123", lines).sent);
  ASSERT_TRUE(DeliverApplication(plan, "456-7890.123", lines, DoorCaller{"Ann", "Crow", 4}).sent);
  for (const unsigned number : {2u, 3u}) {
    std::string problem;
    const auto message = ReadStoredMessage(Message(number), problem);
    ASSERT_TRUE(message) << problem;
    const auto read = ReadDeliveredText(message->text, problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->lines, lines);
    EXPECT_EQ(read->caller, number == 3 ? "Caller: Crow, node 4" : "");
  }
  // Tossers add their Via lines, and an editor may add empty lines at the end.
  std::string unused;
  // Empty lines and a Via kludge after the application are accepted when read back.
  EXPECT_TRUE(ReadDeliveredText(Joined(lines) + "\r\r\x01Via 1:2/1 crashmail\r", unused));
  struct Case {
    const char* what;
    std::string text;
  };
  // A missing line, an extra line, a door's first line without its caller line, and empty text are
  // each refused with a reason.
  const Case cases[] = {
      {"a line short", Joined(std::vector<std::string>(lines.begin() + 1, lines.end()))},
      {"a line after", Joined(lines) + "-- \r"},
      {"a door's first line alone", "Application of a caller of the door at 1:2/1\r" + Joined(lines)},
      {"empty", ""},
  };
  for (const Case& bad : cases) {
    std::string problem;
    EXPECT_FALSE(ReadDeliveredText(bad.text, problem)) << bad.what;
    EXPECT_FALSE(problem.empty()) << bad.what;
  }
}

TEST_F(Delivery, WithoutAUsableAddressOrAFolderNothingIsSentAndTheLineSaysWhereTheApplicationIs) {
  testing::WriteFile(folder / "456-7890.123", "saved");
  // With plan.from unset, answer 10 "soon" cannot be parsed as an address, so the refusal quotes
  // the parse problem and says where the saved file is.
  const DeliveryOutcome noAddress =
      DeliverApplication(plan, "456-7890.123", Application("Ann", "soon", "Nest"));
  EXPECT_FALSE(noAddress.sent);
  EXPECT_EQ(
      noAddress.summary,
      "456-7890.123 was not sent to Munin at 93:100/2: answer 10 (FIDO Address) 'soon' is not a "
      "usable "
      "address (no ':' after the zone), so give yours with --from; the application is saved as " +
          (folder / "456-7890.123").string());
  plan.from = FtnAddress{1, 2, 3, 0, ""};
  // With the netmail folder removed, the failure comes from opening .appgen-msgid inside it, and
  // the saved file stays untouched.
  fs::remove(folder / "netmail");
  const DeliveryOutcome noFolder =
      DeliverApplication(plan, "456-7890.123", Application("Ann", "", "Nest"));
  EXPECT_FALSE(noFolder.sent);
  EXPECT_NE(noFolder.summary.find((folder / "netmail").string() + "/.appgen-msgid cannot be opened: No such file"),
            std::string::npos)
      << noFolder.summary;
  EXPECT_TRUE(noFolder.summary.ends_with("; the application is saved as " +
                                         (folder / "456-7890.123").string()));
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), "saved");
}

// Runs by users with homes of their own, at the same moment into one outbound: each
// message its own MSGID (the number is kept in the outbound, under its lock), and every
// one of them sent.
TEST_F(Delivery, RunsWithDifferentHomesIntoOneOutboundEachSendWithTheirOwnMsgid) {
  plan.route = NetmailRoute::Outbound;
  plan.folder = folder / "outb";
  plan.coordinator = {1, 2, 1, 0, ""};
  plan.busyWait = std::chrono::seconds(20);
  constexpr int kRuns = 16;
  // Each of the 16 processes gets its own HOME and no XDG_STATE_HOME, so nothing is shared through
  // a home folder. All of them write into one outbound, waiting up to 20 seconds while it is busy.
  // A delivery that is not sent throws with its summary.
  testing::InProcesses(kRuns, [&](int k) {
    const fs::path home = folder / ("home" + std::to_string(k));
    fs::create_directory(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
    const DeliveryOutcome outcome =
        DeliverApplication(plan, "456-7890.123", Application("Ann " + std::to_string(k), "1:2/3", "Nest"));
    if (!outcome.sent) throw std::runtime_error(outcome.summary);
  });
  // The packets are the .out file plus every file the flow file lists, each line's path read after
  // its one-character prefix.
  std::vector<std::string> packets{testing::ReadFile(plan.folder / "00020001.out")};
  const std::string flow = testing::ReadFile(plan.folder / "00020001.flo");
  for (std::size_t at = 0; at < flow.size();) {
    const std::size_t end = flow.find('\n', at);
    packets.push_back(testing::ReadFile(flow.substr(at + 1, end - at - 1)));
    at = end + 1;
  }
  std::set<std::string> msgids;
  for (const std::string& packet : packets) {
    const std::size_t at = packet.find("\x01MSGID: ");
    msgids.insert(packet.substr(at, packet.find('\r', at) - at));
  }
  // Sixteen packets with sixteen distinct MSGID lines means each run sent its own message with its
  // own number.
  EXPECT_EQ(packets.size(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ(msgids.size(), static_cast<std::size_t>(kRuns));
  EXPECT_TRUE(fs::exists(plan.folder / ".appgen-msgid"));
}

TEST_F(Delivery, ThroughTheOutboundAsAPacket) {
  plan.route = NetmailRoute::Outbound;
  plan.folder = folder / "outb";
  plan.coordinator = {1, 2, 1, 0, ""};
  const auto lines = Application("Ann", "1:2/3", "Nest");
  const DeliveryOutcome outcome = DeliverApplication(plan, "456-7890.123", lines);
  ASSERT_TRUE(outcome.sent) << outcome.summary;
  EXPECT_EQ(outcome.summary, "sent 456-7890.123 to Munin at 1:2/1 in the packet " +
                                 (folder / "outb/00020001.out").string());
  const std::string packet = testing::ReadFile(folder / "outb/00020001.out");
  // In a packet the text ends with the CR-joined lines and three NUL bytes.
  EXPECT_TRUE(packet.ends_with(Joined(lines) + std::string(3, '\0')));

  // A file attach: its copy listed in the flow file to be deleted once sent; in the
  // packet the subject is the file's name alone.
  plan.attach = true;
  const DeliveryOutcome attached = DeliverApplication(plan, "456-7890.123", lines);
  ASSERT_TRUE(attached.sent) << attached.summary;
  const fs::path copy = AttachedCopy(folder / "outb");
  EXPECT_TRUE(attached.summary.ends_with(".pkt with the file attached (its copy " + copy.string() + ")"))
      << attached.summary;
  const std::string flow = testing::ReadFile(folder / "outb/00020001.flo");
  // The copy is listed last in the flow file behind ^. The flow file's first line names the .pkt
  // the attach message went into.
  EXPECT_TRUE(flow.ends_with("\n^" + copy.string() + "\n")) << flow;
  const std::string pkt = testing::ReadFile(flow.substr(1, flow.find('\n') - 1));
  // In that packet the destination name, the origin name and the subject follow one another,
  // separated by NULs; the subject is the file's name alone.
  EXPECT_NE(pkt.find(std::string("Munin\0Ann\0", 10) + "456-7890.123" + std::string(1, '\0')),
            std::string::npos);
}

TEST(NetmailPlanCheck, RefusesWhatCannotWorkInOneSentence) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "file", "");
  fs::create_directory(folder / "out b");
  fs::create_directory(folder / std::string(40, 'n'));
  const std::string missing = (folder / "missing").string();
  struct Case {
    NetmailRequest request;
    NetmailSettings settings;
    std::string problem;
  };
  const FtnAddress hub{1, 2, 1, 0, ""};
  // NetmailRequest is braced as netmail folder, outbound folder, coordinator, coordinator name, an
  // empty field, and attach. The 40-character folder name pushes the path past 43 characters.
  const Case cases[] = {
      {{missing, "", hub, {}, {}, false},
       {},
       "the netmail folder '" + missing + "' does not exist"},
      {{"", missing, hub, {}, {}, false},
       {},
       "the outbound folder '" + missing + "' does not exist"},
      {{(folder / "file").string(), "", hub, {}, {}, false},
       {},
       "the netmail folder '" + (folder / "file").string() + "' is not a folder"},
      {{folder.path().string(), "", {}, {}, {}, false},
       {},
       "--netmail needs the coordinator's address (--coordinator, or the network's netmail.cfg)"},
      {{folder.path().string(), folder.path().string(), hub, {}, {}, false},
       {},
       "--netmail and --outbound cannot be combined"},
      {{"", (folder / "out b").string(), hub, {}, {}, true},
       {},
       "--attach cannot send from the folder '" + (folder / "out b").string() +
           "': its path holds a space"},
      {{(folder / std::string(40, 'n')).string(), "", hub, {}, {}, true},
       {},
       "--attach with --netmail needs a folder path of at most 43 characters"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(MakeNetmailPlan(c.request, c.settings, "appgen", problem));
    // Compared with starts_with, so the problem may go on past the expected sentence.
    EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
  }
  std::string problem;
  const auto plan = MakeNetmailPlan({folder.path().string(), "", {}, {}, {}, false},
                                    {FtnAddress{93, 100, 2, 0, ""}, "Munin"}, "appgen", problem);
  ASSERT_TRUE(plan) << problem;
  EXPECT_EQ(FormatFtnAddress(plan->coordinator), "93:100/2");
  EXPECT_EQ(plan->coordinatorName, "Munin");
  const auto own = MakeNetmailPlan({folder.path().string(), "", hub, "Boss", {}, false},
                                   {FtnAddress{93, 100, 2, 0, ""}, "Munin"}, "appgen", problem);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->coordinator, hub);
  EXPECT_EQ(own->coordinatorName, "Boss");
}

}  // namespace
}  // namespace appgen
