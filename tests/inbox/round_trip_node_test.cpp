// The round trip of an application from a node that applies, on loopback with Debian's
// crashmail and binkd, every folder, setting and command taken from the documents as
// they stand: docs/netmail.md's applicant (1:2/3) sends it and later fetches the answer,
// docs/receive.md's hub (93:100/1) takes the node's call and sends the application on,
// docs/receive.md's coordinator node (93:100/2) tosses it, docs/inbox.md's inbox takes it
// in and declines it, and the answer goes back through the hub to the node, where binkd's
// exec tosses it into a JAM area and `appgen-inbox read` prints it, its REPLY kludge
// naming the application's MSGID.
//
// What the test changes in the documents' blocks, and nothing else: their folders
// (/home/ann/ftn, /var/spool/ftn, /etc/binkd, /var/log/binkd, /home/munin) made the
// test's, the hosts made 127.0.0.1 with ports the kernel gave, `iport 24554` on a
// loopback port of its own, and `appgen`/`appgen-inbox` the built programs, appgen with
// a key script in place of a person. The folder-making blocks that give folders to the
// users `ftn` and `www-data` run when the test runs as root with those users present;
// otherwise the folders they name are made plainly. The hub's and the coordinator's
// binkd run as Debian's binkd.service runs them.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <iostream>
#include <regex>
#include <sstream>

#include "application_script.h"
#include "ftn_systems.h"
#include "netmail/compose.h"
#include "netmail/jam_area.h"
#include "netmail/message.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

// A Debian user's PATH, and cron's: neither holds /usr/sbin.
constexpr const char* kUserPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";
constexpr const char* kCronPath = "/usr/bin:/bin";

// Waits until `ready` or `limit` has passed; whether it became ready.
template <typename Ready>
bool WaitFor(Ready ready, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The command of a crontab line: what follows its five time fields.
std::string CronCommand(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  for (int k = 0; k < 5; ++k) fields >> field;
  std::string command;
  std::getline(fields, command);
  return command.substr(command.find_first_not_of(' '));
}

bool RootWithDebianUsers() {
  return ::geteuid() == 0 && ::getpwnam("ftn") != nullptr && ::getpwnam("www-data") != nullptr;
}

class RoundTripNode : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"crashmail", "binkd"})
      if (Program(name).empty()) GTEST_SKIP() << name << " is not installed (scripts/setup.sh)";
    hubPort = FreePort();
    coordinatorPort = FreePort();
    ASSERT_GT(hubPort, 0);
    ASSERT_GT(coordinatorPort, 0);
    const std::string hubHost = "127.0.0.1:" + std::to_string(hubPort);
    const std::string coordinatorHost = "127.0.0.1:" + std::to_string(coordinatorPort);

    // The applicant's node: its folders, crashmail and binkd.
    applicant = {{"/home/ann/ftn", (folder / "ann").string()}, {"hub.example.net", hubHost}};
    Run("applicant folders", DocumentBlock("netmail.md", "applicant folders"), applicant);
    WriteFile(folder / "ann/crashmail.prefs", Localized(DocumentBlock("netmail.md", "applicant crashmail.prefs"), applicant));
    WriteFile(folder / "ann/binkd.cfg", Localized(DocumentBlock("netmail.md", "applicant binkd.cfg"), applicant));

    // The hub and the coordinator's node, each in Debian's layout (the package makes
    // inb, outb and the log folder).
    hub = Debian(folder / "hub", hubPort, {{"coordinator.example.net", coordinatorHost}});
    coordinator = Debian(folder / "coordinator", coordinatorPort, {{"hub.example.net", hubHost}});
    MakeFolders("hub folders", DocumentBlock("receive.md", "hub folders"), hub);
    MakeFolders("coordinator folders", DocumentBlock("receive.md", "coordinator folders"), coordinator);
    WriteFile(Path(hub, "/var/spool/ftn") / "crashmail.prefs",
              Localized(DocumentBlock("receive.md", "hub crashmail.prefs"), hub));
    WriteFile(Path(hub, "/etc/binkd") / "binkd.cfg", Localized(DocumentBlock("receive.md", "hub binkd.cfg"), hub));
    WriteFile(Path(coordinator, "/var/spool/ftn") / "crashmail.prefs",
              Localized(DocumentBlock("receive.md", "coordinator crashmail.prefs"), coordinator));
    WriteFile(Path(coordinator, "/etc/binkd") / "binkd.cfg",
              Localized(DocumentBlock("receive.md", "coordinator binkd.cfg"), coordinator));
    hubMailer = Service(hub);
    coordinatorMailer = Service(coordinator);
    ASSERT_TRUE(WaitFor([&] { return Listening(hubPort) && Listening(coordinatorPort); }))
        << ReadFile(folder / "hub/binkd.out") << ReadFile(folder / "coordinator/binkd.out");

    // The coordinator's inbox.
    munin = {{"/home/munin", (folder / "munin").string()}, {"/var/spool/ftn", Path(coordinator, "/var/spool/ftn").string()}};
    fs::create_directories(folder / "munin/coordinator");
    // The network's nodelist, which the settings name and the coordinator keeps.
    WriteFile(folder / "munin/nodelist.txt",
              "Zone,93,CorvoNet,Chicago_IL,Munin,1-312-555-0001,9600,CM\r\n"
              "Host,100,Raven_Net,Chicago_IL,Munin,1-312-555-0002,9600,CM\r\n"
              ",1,CorvoNet_Hub,Chicago_IL,Hub_Sysop,1-312-555-0003,9600,CM\r\n"
              ",2,Coordinator,Chicago_IL,Munin,1-312-555-0004,9600,CM\r\n");
    WriteFile(folder / "munin/coordinator/inbox.cfg", Localized(DocumentBlock("inbox.md", "inbox.cfg"), munin));

    // The applicant's BBS folder, where appgen runs.
    fs::create_directories(folder / "bbs");
    CopyDataFiles(folder / "bbs");
    WriteFile(folder / "keys", FormScript("1:2/3"));
  }

  void TearDown() override {
    for (const pid_t mailer : {hubMailer, coordinatorMailer}) {
      if (mailer > 0) {
        ::kill(mailer, SIGTERM);
        Wait(mailer, 10s);
      }
    }
  }

  using Changes = std::vector<std::pair<std::string, std::string>>;

  // A system in Debian's binkd layout under `root`, with its own port and its peers' hosts.
  Changes Debian(const fs::path& root, int port, Changes hosts) {
    for (const char* made : {"spool/inb", "spool/outb", "etc", "log"}) fs::create_directories(root / made);
    Changes changes = {{"/var/spool/ftn", (root / "spool").string()},
                       {"/etc/binkd", (root / "etc").string()},
                       {"/var/log/binkd", (root / "log").string()},
                       {"iport 24554", "iport " + std::to_string(port) + "\nlisten 127.0.0.1"}};
    changes.insert(changes.end(), hosts.begin(), hosts.end());
    return changes;
  }

  static fs::path Path(const Changes& system, const std::string& documented) {
    for (const auto& [from, to] : system)
      if (from == documented) return to;
    return documented;
  }

  // binkd as Debian's binkd.service starts it.
  pid_t Service(const Changes& system) {
    return Start({Program("binkd").string(), (Path(system, "/etc/binkd") / "binkd.cfg").string(), "-q", "-C"},
                 Path(system, "/var/spool/ftn").parent_path() / "binkd.out");
  }

  // A documented block run by /bin/sh as written but for `changes`, with a Debian user's
  // PATH (or `path`), in `where`; its exit code must be 0.
  void Run(const std::string& name, const std::string& block, const Changes& changes,
           const std::string& path = kUserPath, const fs::path& where = {}) {
    const fs::path script = folder / (name + ".sh");
    WriteFile(script, (where.empty() ? "" : "cd '" + where.string() + "' || exit 2\n") + Localized(block, changes));
    const fs::path log = folder / (name + ".out");
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", path.c_str(), 1);
    const int exitCode = RunToEnd({"/bin/sh", script.string()}, log);
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(exitCode, 0) << name << ":\n" << ReadFile(script) << ReadFile(log);
  }

  // A block that calls another system, run as its cron line would run it: again until
  // `done`, since a call can find the other side still closing the previous session
  // with this system ("Secure AKA ... busy") and do nothing.
  template <typename Done>
  bool RunUntil(const std::string& name, const std::string& block, const Changes& changes, const std::string& path,
                Done done) {
    for (int run = 0; run < 6; ++run) {
      Run(name, block, changes, path);
      if (WaitFor(done, 10s)) return true;
    }
    return false;
  }

  // A folder-making block: as written where the users it names exist and the test may
  // give folders to them, else the folders it names made plainly.
  void MakeFolders(const std::string& name, const std::string& block, const Changes& system) {
    if (RootWithDebianUsers()) {
      Run(name, block, system, kUserPath);
      return;
    }
    const std::string localized = Localized(block, system);
    const std::regex folderName(R"((/\S+))");
    for (std::sregex_iterator it(localized.begin(), localized.end(), folderName), end; it != end; ++it)
      fs::create_directories(it->str());
  }

  // The documented appgen command with the built program and the key script.
  Changes WithAppgen(Changes changes) const {
    changes.push_back({"appgen --", "'" + AppgenBinary().string() + "' --script '" + (folder / "keys").string() + "' --"});
    return changes;
  }

  std::string Inbox(const std::vector<std::string>& arguments) {
    const fs::path script = folder / "inbox.sh";
    std::string command = "cd '" + (folder / "munin/coordinator").string() + "' || exit 2\nexec '" APPGEN_INBOX_BINARY "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    WriteFile(script, command + "\n");
    const fs::path log = folder / "inbox.out";
    fs::remove(log);
    EXPECT_EQ(RunToEnd({"/bin/sh", script.string()}, log), 0) << ReadFile(log);
    return ReadFile(log);
  }

  // Whether the coordinator's node has tossed a message into its netmail folder.
  bool CoordinatorHasMail() const {
    for (const auto& entry : fs::directory_iterator(Path(coordinator, "/var/spool/ftn") / "netmail"))
      if (entry.path().extension() == ".msg" && entry.path().filename() != "1.msg") return true;
    return false;
  }

  // The application as the coordinator's node tossed it: its MSGID.
  std::string CoordinatorsApplicationMsgid() {
    const fs::path netmail = Path(coordinator, "/var/spool/ftn") / "netmail";
    std::string msgid;
    const bool arrived = WaitFor([&] {
      for (const auto& entry : fs::directory_iterator(netmail)) {
        if (entry.path().extension() != ".msg" || entry.path().filename() == "1.msg") continue;
        const std::string message = ReadFile(entry.path());
        if (message.size() <= kStoredHeaderSize || message.back() != '\0') continue;
        if (const auto found = FindKludge(message.substr(kStoredHeaderSize), "MSGID")) msgid = *found;
        return !msgid.empty();
      }
      return false;
    });
    EXPECT_TRUE(arrived) << "nothing reached the coordinator's netmail folder\n" << Logs();
    return msgid;
  }

  std::string Logs() const {
    std::string logs;
    for (const fs::path& log : {folder / "ann/binkd.log", folder / "ann/crashmail.log", folder / "hub/log/binkd.log",
                                folder / "hub/log/crashmail.log", folder / "coordinator/log/binkd.log",
                                folder / "coordinator/log/crashmail.log"})
      if (fs::exists(log)) logs += "---- " + log.string() + "\n" + ReadFile(log);
    return logs;
  }

  // The hub's exec has tossed the node's application into the outbound for the
  // coordinator (binkd runs it once the session has closed), unless the hub's service
  // has already sent it on by itself.
  void WaitForTheHubsToss() {
    const fs::path packet = Path(hub, "/var/spool/ftn") / "outb/00640002.out";
    const fs::path inbound = Path(coordinator, "/var/spool/ftn") / "inb";
    const auto sentOn = [&] { return fs::exists(packet) || !fs::is_empty(inbound) || CoordinatorHasMail(); };
    ASSERT_TRUE(WaitFor(sentOn)) << "the hub did not toss the application\n" << Logs();
  }

  // The coordinator declines the one application it took in and sends the answer; the
  // applicant's cron line fetches it, and `appgen-inbox read` prints it.
  void DeclineAndReadTheAnswer(const std::string& applicationMsgid) {
    EXPECT_NE(Inbox({"scan"}).find("Took in 1 application"), std::string::npos);
    EXPECT_NE(Inbox({"reply", "1", "--decline"}).find("appgen-inbox: "), std::string::npos);
    EXPECT_NE(Inbox({"list", "--csv"}).find(",answered (declined),"), std::string::npos) << ReadFile(folder / "inbox.out");
    // The hub's exec tosses the answer into the outbound, where it waits for the node.
    const fs::path held = Path(hub, "/var/spool/ftn") / "outb.001/00020003.out";
    ASSERT_TRUE(RunUntil("coordinator send", DocumentBlock("inbox.md", "coordinator send"), coordinator, kUserPath,
                         [&] { return fs::exists(held); }))
        << "the answer is not held for the node\n" << Logs();

    const fs::path jam = folder / "ann/jam/netmail";
    const auto tossed = [&] {
      if (!fs::exists(jam.string() + ".jhr") || !fs::exists(jam.string() + ".jdt")) return false;
      return !ReadJamArea(ReadFile(jam.string() + ".jhr"), ReadFile(jam.string() + ".jdt")).messages.empty();
    };
    ASSERT_TRUE(RunUntil("applicant cron", CronCommand(DocumentBlock("netmail.md", "applicant cron")), applicant,
                         kCronPath, tossed))
        << "the answer was not tossed into the node's JAM area\n" << Logs();

    Changes reading = applicant;
    reading.push_back({"appgen-inbox read", "'" APPGEN_INBOX_BINARY "' read"});
    Run("applicant read", DocumentBlock("netmail.md", "applicant read"), reading);
    const std::string printed = ReadFile(folder / "applicant read.out");
    std::cout << "The answer as the node reads it:\n" << printed;
    EXPECT_NE(printed.find("From:    Munin, 93:100/2\nTo:      Ann Åberg, 1:2/3\n"
                           "Subject: Re: Application: The Crow's Nest\n"),
              std::string::npos)
        << printed;
    ASSERT_FALSE(applicationMsgid.empty());
    EXPECT_NE(printed.find("\n^AREPLY: " + applicationMsgid + "\n"), std::string::npos) << printed;
  }

  TempFolder folder;
  int hubPort = 0;
  int coordinatorPort = 0;
  pid_t hubMailer = -1;
  pid_t coordinatorMailer = -1;
  Changes applicant;
  Changes hub;
  Changes coordinator;
  Changes munin;
};

TEST_F(RoundTripNode, ByTheOutboundThroughTheHubAndTheAnswerReadAtTheNode) {
  Run("applicant appgen outbound", DocumentBlock("netmail.md", "applicant appgen outbound"), WithAppgen(applicant),
      kUserPath, folder / "bbs");
  // The hub sends it on as its documented commands do.
  WaitForTheHubsToss();
  RunUntil("hub send", DocumentBlock("receive.md", "hub send"), hub, kUserPath, [&] { return CoordinatorHasMail(); });
  DeclineAndReadTheAnswer(CoordinatorsApplicationMsgid());
}

TEST_F(RoundTripNode, ByTheTossersNetmailFolderAndTheHubsCronLine) {
  Run("applicant appgen netmail", DocumentBlock("netmail.md", "applicant appgen netmail"), WithAppgen(applicant),
      kUserPath, folder / "bbs");
  Run("applicant send", DocumentBlock("netmail.md", "applicant send"), applicant);
  WaitForTheHubsToss();
  RunUntil("hub cron", CronCommand(DocumentBlock("receive.md", "hub cron")), hub, kCronPath,
           [&] { return CoordinatorHasMail(); });
  DeclineAndReadTheAnswer(CoordinatorsApplicationMsgid());
}

}  // namespace
}  // namespace appgen
