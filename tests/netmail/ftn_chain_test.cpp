// The whole way of an application over the network's own mail, with Debian's crashmail
// (tosser) and binkd (BinkP mailer) on loopback: appgen saves it with --netmail or
// --outbound, the applicant's side packs and calls, the hub's side receives and tosses,
// and the message read at the hub must hold the saved lines byte for byte. Both
// programs end with 0 whether or not they did anything, so everything is judged by the
// files they leave.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_script.h"
#include "ftn_systems.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Listening;
using testing::Program;
using testing::RunToEnd;
using testing::Start;
using testing::System;
using testing::Wait;
using testing::FreePort;

std::string WordString(const std::string& bytes, std::size_t offset) {
  return std::to_string(static_cast<unsigned char>(bytes[offset]) |
                        static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

std::string Field(const std::string& bytes, std::size_t offset, std::size_t size) {
  const std::string field = bytes.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// The mail waiting in an outbound, its own zone's folder and the hub's zone's (93):
// everything but appgen's own MSGID number and spool.
std::vector<fs::path> Mail(const fs::path& outbound) {
  std::vector<fs::path> mail;
  for (const fs::path& folder : {outbound, fs::path(outbound.string() + ".05d")}) {
    if (!fs::exists(folder)) continue;
    for (const fs::path& path : Files(folder)) {
      if (!path.filename().string().starts_with(".appgen")) mail.push_back(path);
    }
  }
  return mail;
}

// The files in appgen's attach spool of `folder`.
std::vector<fs::path> Spooled(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::exists(folder / ".appgen")) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder / ".appgen")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

class FtnChain : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail = Program("crashmail");
    binkd = Program("binkd");
    if (crashmail.empty() || binkd.empty())
      GTEST_SKIP() << "crashmail or binkd is not installed (scripts/setup.sh)";
    const int hubPort = FreePort();
    const int appPort = FreePort();
    ASSERT_GT(hubPort, 0);
    // The hub takes the applications itself here, as their coordinator.
    app = {folder / "app", "1:2/3", "93:100/1", appPort, hubPort};
    hub = {folder / "hub", "93:100/1", "1:2/3", hubPort, 0, "applicantpassword"};
    app.SetAsDocumented(hubPort);
    hub.Set();
    fs::create_directories(folder / "Ann's BBS");
    testing::CopyDataFiles(folder / "Ann's BBS");
  }

  // Fills in the form with answer 10 `address` and saves it with these netmail options.
  void SaveApplication(const std::string& address, const std::vector<std::string>& netmailOptions) {
    testing::WriteFile(folder / "keys", testing::FormScript(address));
    std::vector<std::string> args{"--script", (folder / "keys").string()};
    args.insert(args.end(), netmailOptions.begin(), netmailOptions.end());
    const auto run = testing::RunAppgenWith(folder / "Ann's BBS", args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    saved = testing::ReadFile(folder / "Ann's BBS" / "456-7890.123");
    report = run.errors;
  }

  // The hub's binkd serves while the applicant's calls it once.
  void Call() { testing::Call(binkd, hub, app); }

  // The applicant's side scans and calls as docs/netmail.md says.
  void ApplicantSends() {
    testing::UseCronPath();
    testing::WhileServing(binkd, hub, {"/bin/sh", (app / "send.sh").string()}, app / "send.out");
  }

  void Crashmail(const System& system, const char* what) {
    EXPECT_EQ(
        RunToEnd({crashmail.string(), "SETTINGS", (system / "crashmail.prefs").string(), what},
                 system / "crashmail.out"),
        0);
  }

  // The one message tossed into the hub's netmail folder.
  std::string HubMessage() const {
    std::vector<fs::path> messages;
    for (const auto& path : Files(hub / "netmail")) {
      if (path.extension() == ".msg" && path.filename() != "1.msg") messages.push_back(path);
    }
    EXPECT_EQ(messages.size(), 1u)
        << testing::ReadFile(hub / "crashmail.log") << testing::ReadFile(hub / "binkd.log");
    return messages.empty() ? std::string() : testing::ReadFile(messages.front());
  }

  // The saved file's lines as message text: each ended by CR instead of CR LF.
  std::string SavedAsText() const {
    std::string text;
    for (std::size_t at = 0; at < saved.size();) {
      const std::size_t end = saved.find("\r\n", at);
      text += saved.substr(at, end - at) + '\r';
      at = end + 2;
    }
    return text;
  }

  void ExpectTheApplicationAtTheHub(const std::string& subject) {
    const std::string message = HubMessage();
    ASSERT_GT(message.size(), 190u);
    EXPECT_EQ(Field(message, 0, 36),
              "Ann \x8F"
              "berg");
    EXPECT_EQ(Field(message, 36, 36), "Munin");
    EXPECT_EQ(Field(message, 72, 72), subject);
    const std::map<std::string, std::string> header = {{"to node", WordString(message, 166)},
                                                       {"from node", WordString(message, 168)},
                                                       {"from net", WordString(message, 172)},
                                                       {"to net", WordString(message, 174)}};
    EXPECT_EQ(header,
              (std::map<std::string, std::string>{
                  {"to node", "1"}, {"from node", "3"}, {"from net", "2"}, {"to net", "100"}}));
    const std::string text = message.substr(190);
    EXPECT_NE(text.find("\x01INTL 93:100/1 1:2/3\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\x01MSGID: 1:2/3 "), std::string::npos);
    EXPECT_NE(text.find("\x01"
                        "CHRS: CP437 2\r"),
              std::string::npos);
    const std::string body = SavedAsText();
    ASSERT_EQ(body.size(), saved.size() - 41);
    EXPECT_NE(text.find("\r" + body), std::string::npos) << "the 41 lines, byte for byte:\n"
                                                         << text;
  }

  testing::TempFolder folder;
  System app;
  System hub;
  fs::path crashmail;
  fs::path binkd;
  std::string saved;
  std::string report;
};

TEST_F(FtnChain, ThroughTheTossersNetmailFolder) {
  const auto start = std::chrono::steady_clock::now();
  SaveApplication("1:2/3", {"--netmail", (app / "netmail").string(), "--coordinator", "93:100/1",
                            "--coordinator-name", "Munin"});
  EXPECT_NE(report.find("appgen: sent 456-7890.123 to Munin at 93:100/1 as netmail message 2.msg"),
            std::string::npos)
      << report;
  ApplicantSends();
  EXPECT_TRUE(Mail(app / "outb").empty()) << testing::ReadFile(app / "binkd.log");
  Crashmail(hub, "TOSS");
  ExpectTheApplicationAtTheHub("Application: The Crow's Nest");
  std::cout << "chain through the netmail folder: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count()
            << " ms\n";
}

TEST_F(FtnChain, ThroughTheMailersOutboundWithNoTosser) {
  SaveApplication("none yet", {"--outbound", (app / "outb").string(), "--coordinator", "93:100/1",
                               "--coordinator-name", "Munin", "--from", "1:2/3"});
  EXPECT_NE(report.find("appgen: sent 456-7890.123 to Munin at 93:100/1 in the packet " +
                        (app / "outb.05d/00640001.out").string()),
            std::string::npos)
      << report;
  Call();
  EXPECT_TRUE(Mail(app / "outb").empty()) << testing::ReadFile(app / "binkd.log");
  Crashmail(hub, "TOSS");
  ExpectTheApplicationAtTheHub("Application: The Crow's Nest");
}

// The applicant's folder has a space in its path (as every test here): what is attached is
// a copy in appgen's own spool, whose path the tosser carries whole.
TEST_F(FtnChain, AFileAttachBringsTheSavedFileIntoTheHubsInbound) {
  for (const char* route : {"--netmail", "--outbound"}) {
    SCOPED_TRACE(route);
    const fs::path dropped = std::string(route) == "--netmail" ? app / "netmail" : app / "outb";
    SaveApplication("1:2/3", {route, dropped.string(), "--coordinator", "93:100/1",
                              "--coordinator-name", "Munin", "--attach"});
    EXPECT_NE(report.find("with the file attached"), std::string::npos) << report;
    EXPECT_EQ(Spooled(dropped).size(), 1u);
    if (std::string(route) == "--netmail") Crashmail(app, "SCAN");
    Call();
    EXPECT_TRUE(Mail(app / "outb").empty()) << testing::ReadFile(app / "binkd.log");
    if (std::string(route) == "--outbound") {
      EXPECT_TRUE(Spooled(dropped).empty()) << "the mailer deleted the copy";
    }
    EXPECT_EQ(testing::ReadFile(hub / "inb/456-7890.123"), saved);
    EXPECT_EQ(testing::ReadFile(folder / "Ann's BBS/456-7890.123"), saved) << "the saved file is kept";
    Crashmail(hub, "TOSS");
    // The tosser that packs the message keeps the file's name alone, as a packet does.
    ExpectTheApplicationAtTheHub("456-7890.123");
    for (const auto& path : Files(hub / "netmail")) fs::remove(path);
    fs::remove(hub / "inb/456-7890.123");
    fs::remove(folder / "Ann's BBS/456-7890.123");
  }
}

}  // namespace
}  // namespace appgen
