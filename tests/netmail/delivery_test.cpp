#include "netmail/delivery.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "netmail/message.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

const auto& kLabels = testing::kFormLabels;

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

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + '\r';
  return text;
}

class Delivery : public ::testing::Test {
 protected:
  Delivery() : in(folder.path()) {
    fs::create_directory(folder / "netmail");
    fs::create_directory(folder / "outb");
    plan.folder = folder / "netmail";
    plan.coordinator = {93, 100, 2, 0, ""};
    plan.coordinatorName = "Munin";
    plan.programId = "appgen 9.9";
    plan.serialFile = folder / "msgid";
  }
  std::string Message(unsigned number) const {
    return testing::ReadFile(folder / "netmail" / (std::to_string(number) + ".msg"));
  }
  testing::TempFolder folder;
  testing::InFolder in;
  NetmailPlan plan;
};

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
  carried[5] =
      "Address:  \x01"
      "evil^M^J";
  const std::string body = Joined(carried) + '\0';
  ASSERT_GE(text.size(), body.size());
  EXPECT_EQ(text.substr(text.size() - body.size()), body);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(Delivery, FromTheGivenAddressAsAPointWithAFileAttach) {
  plan.from = FtnAddress{1, 2, 3, 4, ""};
  plan.attach = true;
  testing::WriteFile(folder / "456-7890.123", "saved");
  const DeliveryOutcome outcome =
      DeliverApplication(plan, "456-7890.123", Application("Ann", "none", "Nest"));
  ASSERT_TRUE(outcome.sent) << outcome.summary;
  const std::string bytes = Message(2);
  EXPECT_EQ(Field(bytes, 72, 72), (folder / "456-7890.123").string());
  EXPECT_EQ(bytes[186], '\x91');  // file attached as well
  EXPECT_EQ(bytes[182], 4);       // origin point
  EXPECT_NE(bytes.find("\x01"
                       "FMPT 4\r"),
            std::string::npos);
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), "saved");
}

TEST_F(Delivery, AFileAttachNeedsAPathThatFitsTheSubjectAndHoldsNoControl) {
  plan.attach = true;
  const auto lines = Application("Ann", "1:2/3", "Nest");
  const DeliveryOutcome control = DeliverApplication(plan, "456\n^/etc/passwd", lines);
  EXPECT_FALSE(control.sent);
  EXPECT_NE(control.summary.find(": its path holds a control character;"), std::string::npos)
      << control.summary;
  const DeliveryOutcome tooLong = DeliverApplication(plan, std::string(80, 'a'), lines);
  EXPECT_FALSE(tooLong.sent);
  EXPECT_NE(tooLong.summary.find("longer than the 71 characters"), std::string::npos)
      << tooLong.summary;
  EXPECT_TRUE(fs::is_empty(folder / "netmail"));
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
  EXPECT_TRUE(ReadDeliveredText(Joined(lines) + "\r\r\x01Via 1:2/1 crashmail\r", unused));
  struct Case {
    const char* what;
    std::string text;
  };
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
  fs::remove(folder / "netmail");
  const DeliveryOutcome noFolder =
      DeliverApplication(plan, "456-7890.123", Application("Ann", "", "Nest"));
  EXPECT_FALSE(noFolder.sent);
  EXPECT_NE(noFolder.summary.find("the netmail folder " + (folder / "netmail").string() +
                                  ": No such file"),
            std::string::npos)
      << noFolder.summary;
  EXPECT_TRUE(noFolder.summary.ends_with("; the application is saved as " +
                                         (folder / "456-7890.123").string()));
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), "saved");
}

TEST_F(Delivery, WithoutAStateFolderTheMessageNumberIsKeptInTheNetmailFolder) {
  plan.serialFile = "";
  const auto lines = Application("Ann", "1:2/3", "Nest");
  ASSERT_TRUE(DeliverApplication(plan, "a", lines).sent);
  ASSERT_TRUE(DeliverApplication(plan, "b", lines).sent);
  const std::string first = Message(2);
  const std::string second = Message(3);
  const auto msgid = [](const std::string& bytes) {
    const std::size_t at = bytes.find("\x01MSGID: ");
    return bytes.substr(at, bytes.find('\r', at) - at);
  };
  EXPECT_NE(msgid(first), msgid(second));
  EXPECT_TRUE(fs::exists(folder / "netmail" / ".appgen-msgid"));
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
  EXPECT_TRUE(packet.ends_with(Joined(lines) + std::string(3, '\0')));

  // A file attach: listed in the flow file to be kept; in the packet the subject is the
  // file's name alone.
  plan.attach = true;
  const DeliveryOutcome attached = DeliverApplication(plan, "456-7890.123", lines);
  ASSERT_TRUE(attached.sent) << attached.summary;
  EXPECT_TRUE(attached.summary.ends_with(".pkt with the file attached")) << attached.summary;
  const std::string flow = testing::ReadFile(folder / "outb/00020001.flo");
  EXPECT_TRUE(flow.ends_with("\n" + (folder / "456-7890.123").string() + "\n")) << flow;
  const std::string pkt = testing::ReadFile(flow.substr(1, flow.find('\n') - 1));
  EXPECT_NE(pkt.find(std::string("Munin\0Ann\0", 10) + "456-7890.123" + std::string(1, '\0')),
            std::string::npos);
}

TEST(NetmailPlanCheck, RefusesWhatCannotWorkInOneSentence) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "file", "");
  const std::string missing = (folder / "missing").string();
  struct Case {
    NetmailRequest request;
    NetmailSettings settings;
    std::string problem;
  };
  const FtnAddress hub{1, 2, 1, 0, ""};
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
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(MakeNetmailPlan(c.request, c.settings, "appgen", problem));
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
