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
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first of `names` found in the usual program folders, else empty.
fs::path Program(const char* name) {
  for (const char* folder : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    const fs::path path = fs::path(folder) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Starts `argv` with its output in `log`; returns its process id.
pid_t Start(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (!std::freopen(log.c_str(), "a", stdout) || !std::freopen(log.c_str(), "a", stderr))
      ::_exit(200);
    ::execv(args[0], const_cast<char* const*>(args.data()));
    ::_exit(201);
  }
  return child;
}

// Waits for `pid` up to `limit`; its exit code, or -1 (and it killed) when it did not end.
int Wait(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunToEnd(const std::vector<std::string>& argv, const fs::path& log) {
  return Wait(Start(argv, log), 20s);
}

// A loopback port nobody uses at this moment.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// One FTN system on this machine: its folders, crashmail's settings and binkd's.
struct System {
  fs::path root;
  std::string address;
  std::string peer;
  int port = 0;
  int peerPort = 0;

  fs::path operator/(const char* name) const { return root / name; }

  void Set() const {
    for (const char* folder : {"inb", "nonsecure", "outb", "tmp", "pkt", "netmail", "bad"})
      fs::create_directories(root / folder);
    const std::string r = root.string();
    testing::WriteFile(root / "crashmail.prefs",
                       "SYSOP \"Sysop\"\nLOGFILE \"" + r +
                           "/crashmail.log\"\nLOGLEVEL 6\n"
                           "DUPEFILE \"" +
                           r +
                           "/crashmail.dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 1\n"
                           "INBOUND \"" +
                           r + "/inb\"\nOUTBOUND \"" + r + "/outb\"\nTEMPDIR \"" + r +
                           "/tmp\"\n"
                           "CREATEPKTDIR \"" +
                           r + "/tmp\"\nPACKETDIR \"" + r +
                           "/pkt\"\n"
                           "STATSFILE \"" +
                           r + "/crashmail.stats\"\nMSG_HIGHWATER\nAKA " + address +
                           "\n"
                           "DOMAIN \"fidonet\"\nNODE " +
                           peer +
                           " \"\" \"\"\n"
                           "ROUTE \"*:*/*.*\" \"*:*/*.*\" " +
                           address +
                           "\n"
                           "NETMAIL \"NETMAIL\" " +
                           address + " MSG \"" + r +
                           "/netmail\"\n"
                           "AREA \"BAD\" " +
                           address + " MSG \"" + r + "/bad\"\n");
    testing::WriteFile(
        root / "binkd.cfg",
        "domain fidonet " + r + "/outb 1\naddress " + address +
            "@fidonet\n"
            "sysname \"test\"\nsysop \"Sysop\"\nlocation \"loopback\"\nnodeinfo 115200,TCP,BINKP\n"
            "log " +
            r + "/binkd.log\nloglevel 6\npid-file " + r +
            "/binkd.pid\n"
            "iport " +
            std::to_string(port) +
            "\nlisten 127.0.0.1\n"
            "inbound " +
            r + "/inb\ninbound-nonsecure " + r +
            "/nonsecure\n"
            "node " +
            peer + "@fidonet " +
            (peerPort ? "127.0.0.1:" + std::to_string(peerPort) : std::string("-")) + " secret\n");
  }
};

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

// The mail waiting in an outbound: everything but appgen's own MSGID number and spool.
std::vector<fs::path> Mail(const fs::path& outbound) {
  std::vector<fs::path> mail;
  for (const fs::path& path : Files(outbound)) {
    if (!path.filename().string().starts_with(".appgen")) mail.push_back(path);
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
    app = {folder / "app", "1:2/3", "1:2/1", appPort, hubPort};
    hub = {folder / "hub", "1:2/1", "1:2/3", hubPort, 0};
    app.Set();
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
  void Call() {
    const pid_t server =
        Start({binkd.string(), "-s", (hub / "binkd.cfg").string()}, hub / "binkd.out");
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!Listening(hub.port) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(RunToEnd({binkd.string(), "-p", (app / "binkd.cfg").string()}, app / "binkd.out"), 0);
    ::kill(server, SIGTERM);
    EXPECT_GE(Wait(server, 10s), 0);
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
                  {"to node", "1"}, {"from node", "3"}, {"from net", "2"}, {"to net", "2"}}));
    const std::string text = message.substr(190);
    EXPECT_NE(text.find("\x01INTL 1:2/1 1:2/3\r"), std::string::npos) << text;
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
  SaveApplication("1:2/3", {"--netmail", (app / "netmail").string(), "--coordinator", "1:2/1",
                            "--coordinator-name", "Munin"});
  EXPECT_NE(report.find("appgen: sent 456-7890.123 to Munin at 1:2/1 as netmail message 2.msg"),
            std::string::npos)
      << report;
  Crashmail(app, "SCAN");
  EXPECT_TRUE(fs::exists(app / "outb/00020001.out")) << testing::ReadFile(app / "crashmail.log");
  Call();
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
  SaveApplication("none yet", {"--outbound", (app / "outb").string(), "--coordinator", "1:2/1",
                               "--coordinator-name", "Munin", "--from", "1:2/3"});
  EXPECT_NE(report.find("appgen: sent 456-7890.123 to Munin at 1:2/1 in the packet " +
                        (app / "outb/00020001.out").string()),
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
    SaveApplication("1:2/3", {route, dropped.string(), "--coordinator", "1:2/1",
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
