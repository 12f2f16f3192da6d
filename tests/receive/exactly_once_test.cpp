// Every application the hub takes is sent on exactly once, whatever happens to the
// request: the same text posted twice, a process killed at any step (strace's fault
// injection), a store out of inodes, the coordinator's busy lock held by a mailer, a
// client gone before its answer; and what the sysop sees of it with --status.

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "../netmail/application_script.h"
#include "hub.h"
#include "receive/journal.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The application's lines as a message's text carries them: each ended by CR.
std::string AsMessageText(const std::string& application) {
  std::string text = application;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1))
    text.erase(at + 1, 1);
  return text;
}

// The files of `folder` (and of its subfolders when `deep`).
std::vector<fs::path> Files(const fs::path& folder, bool deep = false) {
  std::vector<fs::path> files;
  std::error_code error;
  if (deep) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.is_regular_file()) files.push_back(entry.path());
  } else {
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

class ExactlyOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"inbox", "netmail", "log"}) fs::create_directories(folder / name);
  }

  void Configure(const std::string& more = "", const fs::path& store = {}) {
    WriteFile(config(),
              Localized(DocumentBlock("receive.md", "receive.cfg"),
                        {{"/var/lib/appgen/inbox", (store.empty() ? inbox() : store).string()},
                         {"/var/spool/ftn/netmail", netmail().string()},
                         {"/var/log/appgen", (folder / "log").string()},
                         {"per-hour 10", "per-hour 0"}}) +
                  more);
  }

  CgiResult Post(const std::string& application, std::vector<std::string> prefix = {}) {
    return RunCgi([&] {
      CgiCall call;
      call.config = config();
      call.body = FormBody("x", application);
      call.prefix = std::move(prefix);
      return call;
    }());
  }
  CgiResult SendPending(std::vector<std::string> prefix = {}) {
    return RunCgi([&] {
      CgiCall call;
      call.config = config();
      call.prefix = std::move(prefix);
      call.arguments = {"--send-pending"};
      return call;
    }());
  }

  // How many messages waiting for the tosser carry `application`.
  int TimesSent(const std::string& application) const {
    int times = 0;
    for (const fs::path& file : Files(netmail())) {
      const std::string name = file.filename().string();
      if (name.ends_with(".msg") && !name.starts_with('.') &&
          ReadFile(file).find("\r" + AsMessageText(application)) != std::string::npos)
        ++times;
    }
    return times;
  }

  // What killed processes may have left and nothing may leave behind: hidden message
  // files, hidden stores, and attached copies no message names.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    std::string messages;
    for (const fs::path& file : Files(netmail())) {
      const std::string name = file.filename().string();
      if (name.starts_with(".appgen-msg-")) left.push_back(file.string());
      if (name.ends_with(".msg")) messages += ReadFile(file);
    }
    for (const fs::path& file : Files(inbox()))
      if (file.filename().string().find(".appgen-save-") != std::string::npos)
        left.push_back(file.string());
    for (const fs::path& copy : Files(netmail() / ".appgen", true))
      if (messages.find(copy.string()) == std::string::npos)
        left.push_back(copy.string() + " (named by no message)");
    return left;
  }

  std::vector<JournalRecord> Records() const {
    return ReadJournalFile(inbox() / std::string(kJournalFile));
  }

  fs::path config() const { return folder / "receive.cfg"; }
  fs::path inbox() const { return folder / "inbox"; }
  fs::path netmail() const { return folder / "netmail"; }

  TempFolder folder;
};

std::string Header(const std::string& answer, const std::string& name) {
  const std::size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return answer.substr(start, answer.find("\r\n", start) - start);
}

// Two tabs of the page sending the one saved offline, a retry after a lost answer, a
// double tap: one file, one netmail, and the same name and receipt in every answer.
TEST_F(ExactlyOnce, TheSameApplicationPostedTwiceIsStoredAndSentOnce) {
  if (Program("lighttpd").empty()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup.sh)";
  Configure();
  Lighttpd server(folder.path(), config());
  ASSERT_TRUE(server.Running()) << server.Errors();
  const std::string application = ApplicationText("123-456-7890");
  const std::string origin = std::string("Origin: ") + kPageOrigin + "\r\n";
  const Reply first = Exchange(server.Port(), FormPost(kPath, "x", application, origin));
  ASSERT_EQ(first.status, 201) << first.head << first.body;
  const std::string receipt = Header("\r\n" + first.head, "Appgen-Receipt");
  EXPECT_TRUE(IsReceipt(receipt)) << first.head;
  EXPECT_NE(first.head.find("Access-Control-Expose-Headers: Appgen-Receipt"), std::string::npos)
      << first.head;
  const Reply again = Exchange(server.Port(), FormPost(kPath, "x", application, origin));
  EXPECT_EQ(again.status, 200) << again.head;
  EXPECT_EQ(again.body, "The application 456-7890.123 has already arrived.\n");
  EXPECT_EQ(Header("\r\n" + again.head, "Appgen-Receipt"), receipt);
  EXPECT_NE(again.head.find("Access-Control-Expose-Headers: Appgen-Receipt"), std::string::npos)
      << again.head;
  // The receipt is the applicant's key to the answer: the log, which the sysop's tools and
  // rotations pass around, never holds it.
  const std::string log = ReadFile(folder / "log/receive.log");
  EXPECT_NE(log.find(" 200 456-7890.123 "), std::string::npos) << log;
  EXPECT_EQ(log.find(receipt), std::string::npos) << log;

  // Eight at once, of another application.
  const std::string other = ApplicationText("123-456-7891");
  constexpr int kTabs = 8;
  std::vector<Reply> replies(kTabs);
  std::atomic<int> ready{0};
  std::vector<std::thread> tabs;
  for (int k = 0; k < kTabs; ++k) {
    tabs.emplace_back([&, k] {
      ++ready;
      while (ready < kTabs) std::this_thread::yield();
      replies[k] = Exchange(server.Port(), FormPost(kPath, "x", other));
    });
  }
  for (std::thread& tab : tabs) tab.join();
  std::multiset<int> statuses;
  std::set<std::string> receipts;
  for (const Reply& reply : replies) {
    statuses.insert(reply.status);
    receipts.insert(Header("\r\n" + reply.head, "Appgen-Receipt"));
    EXPECT_NE(reply.body.find("The application 456-7891.123 has "), std::string::npos)
        << reply.body;
  }
  EXPECT_EQ(statuses.count(201), 1u) << server.Errors();
  EXPECT_EQ(statuses.count(200), static_cast<std::size_t>(kTabs - 1));
  EXPECT_EQ(receipts.size(), 1u);
  // The last answer may come before the sending request has written its message.
  WaitFor([&] { return TimesSent(other) == 1; }, std::chrono::seconds(10));
  EXPECT_EQ(TimesSent(application), 1);
  EXPECT_EQ(TimesSent(other), 1);
  std::size_t stored = 0;
  for (const fs::path& file : Files(inbox())) stored += !file.filename().string().starts_with('.');
  EXPECT_EQ(stored, 2u) << "no numbered backups of the same text";
}

// strace kills the receiver at the Nth call of each system call that changes a file, for
// every N it reaches: at each step of a POST (the client then posting again, having had
// no answer), and of --send-pending. After the next --send-pending every application is
// sent exactly once and nothing is left behind. Attached copies are made too.
TEST_F(ExactlyOnce, AKillAtEveryStepLeavesEachApplicationSentExactlyOnce) {
  const fs::path strace = Program("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (scripts/setup.sh)";
  if (RunToEnd({strace.string(), "-qq", "-o", "/dev/null", "/bin/true"}, folder / "strace.out") !=
      0)
    GTEST_SKIP() << "strace cannot trace here (no ptrace): " << ReadFile(folder / "strace.out");
  Configure("attach yes\n");
  const auto killedAt = [&](const std::string& call, int n) {
    return std::vector<std::string>{strace.string(),
                                    "-qq",
                                    "-o",
                                    "/dev/null",
                                    "-e",
                                    "trace=" + call,
                                    "-e",
                                    "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
  };
  const std::vector<std::string> calls = {"write",    "link",   "linkat",    "unlink",
                                          "unlinkat", "rename", "renameat2", "mkdir",
                                          "fsync",    "flock",  "fchmod"};
  int number = 1000;
  int kills = 0;
  for (const bool ofSendPending : {false, true}) {
    for (const std::string& call : calls) {
      for (int n = 1; n < 64; ++n) {
        const std::string application = ApplicationText("555-555-" + std::to_string(++number));
        const std::string what =
            (ofSendPending ? "--send-pending at " : "a POST at ") + call + " " + std::to_string(n);
        int code = 0;
        if (ofSendPending) {
          // Pending while the netmail folder is away.
          fs::rename(netmail(), folder / "away");
          EXPECT_EQ(Post(application).code, 0) << what;
          fs::rename(folder / "away", netmail());
          code = SendPending(killedAt(call, n)).code;
        } else {
          code = Post(application, killedAt(call, n)).code;
          if (code == 128 + SIGKILL) Post(application);  // no answer came: the page sends it again
        }
        // Cron's run comes minutes later: what was left empty by the kill is old by then.
        for (const fs::path& file : Files(netmail(), true))
          fs::last_write_time(file, fs::last_write_time(file) - std::chrono::minutes(10));
        const CgiResult settled = SendPending();
        EXPECT_EQ(TimesSent(application), 1) << what << "\n" << settled.answer;
        EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << what;
        if (code != 128 + SIGKILL) break;  // the call has no Nth time in this run
        ++kills;
      }
    }
  }
  EXPECT_GT(kills, 20);
  for (const JournalRecord& record : Records())
    EXPECT_TRUE(record.state == ApplicationState::Sent || record.state == ApplicationState::Refused)
        << record.name << " " << StateName(record.state);
  std::cout << kills << " kills\n";
}

// A store that cannot take a file (out of inodes, the journal's name taken by a folder)
// answers 503 only where nothing was stored; what it answered 201 for is sent.
TEST_F(ExactlyOnce, AStoreOutOfInodesAnswers503OnlyWhereNothingWasStored) {
  const fs::path small = folder / "small";
  fs::create_directories(small);
  if (::mount("appgen-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=1m,nr_inodes=12") != 0)
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  Configure("", small);
  std::vector<std::string> arrived;
  bool refused = false;
  for (int k = 0; k < 20 && !refused; ++k) {
    const std::string application = ApplicationText("555-555-0" + std::to_string(100 + k));
    const CgiResult result = Post(application);
    if (result.answer.starts_with("Status: 201 ")) {
      arrived.push_back(application);
    } else {
      EXPECT_TRUE(result.answer.starts_with("Status: 503 ")) << result.answer;
      refused = true;
      for (const fs::path& file : Files(small))
        EXPECT_NE(ReadFile(file), application) << "answered 503 but stored as " << file;
    }
  }
  EXPECT_TRUE(refused) << "the store never filled";
  SendPending();
  for (const std::string& application : arrived) EXPECT_EQ(TimesSent(application), 1);

  // The journal's name taken: nothing can be recorded, so nothing is stored.
  Configure();
  fs::create_directory(inbox() / std::string(kJournalFile));
  const CgiResult blocked = Post(ApplicationText("555-555-0199"));
  EXPECT_TRUE(blocked.answer.starts_with("Status: 503 ")) << blocked.answer;
  EXPECT_EQ(Files(inbox()).size(), 0u);
}

// A mailer's session holds the coordinator's busy lock: the POST is answered at once and
// its application sent by --send-pending once the lock is gone.
TEST_F(ExactlyOnce, AHeldBusyLockIsAnsweredWithinASecond) {
  fs::create_directories(folder / "outbound");
  Configure();
  WriteFile(config(),
            Localized(ReadFile(config()), {{"netmail " + netmail().string(),
                                            "outbound " + (folder / "outbound").string()}}));
  const fs::path busy = folder / "outbound/00640002.bsy";
  WriteFile(busy, std::to_string(::getpid()) + "\n");  // a live process's
  const std::string application = ApplicationText("123-456-7890");
  const auto start = std::chrono::steady_clock::now();
  const CgiResult result = Post(application);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(result.answer.starts_with("Status: 201 ")) << result.answer;
  EXPECT_LT(took, std::chrono::seconds(1));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].state, ApplicationState::Pending);
  fs::remove(busy);
  EXPECT_EQ(SendPending().code, 0);
  EXPECT_EQ(Records()[0].state, ApplicationState::Sent);
  EXPECT_TRUE(fs::exists(folder / "outbound/00640002.out"));
}

// The client went away before the answer: the answer's write fails, and the application
// is still sent and logged.
TEST_F(ExactlyOnce, AClosedOutputIsStillLogged) {
  Configure();
  const std::string application = ApplicationText("123-456-7890");
  const CgiResult result = RunCgi([&] {
    CgiCall call;
    call.config = config();
    call.body = FormBody("x", application);
    call.closeOutput = true;
    return call;
  }());
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(TimesSent(application), 1);
  EXPECT_NE(ReadFile(folder / "log/receive.log")
                .find(" 192.0.2.7 201 456-7890.123 netmail: sent 456-7890.123"),
            std::string::npos);
}

// The web server's receiver and a door user of the BBS share one setgid netmail folder:
// the files the receiver makes there are the group's to write.
TEST_F(ExactlyOnce, TheDoorWritesAfterTheReceiverIntoASharedSetgidFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as two users needs root";
  constexpr uid_t kWebServer = 33;  // Debian's www-data
  constexpr uid_t kDoorUser = 65534;
  constexpr gid_t kBbsGroup = 4242;
  ::chmod(folder.path().c_str(), 0755);
  fs::create_directory(folder / "door");
  ::chown(inbox().c_str(), kWebServer, kWebServer);
  ::chown((folder / "log").c_str(), kWebServer, kWebServer);
  ::chown((folder / "door").c_str(), kDoorUser, kDoorUser);
  // docs/receive.md's line for the shared folder.
  ::chown(netmail().c_str(), 0, kBbsGroup);
  ::chmod(netmail().c_str(), 02775);
  // The two users run copies of the programs where they can reach them: a checkout in
  // root's home folder cannot be entered by anybody else.
  const fs::path programs = folder / "bin";
  fs::create_directory(programs);
  fs::copy_file(APPGEN_BINARY, programs / "appgen");
  fs::copy_file(APPGEN_RECEIVE_BINARY, programs / "appgen-receive");
  Configure();
  const mode_t umask = ::umask(022);
  const CgiResult received = RunCgi([&] {
    CgiCall call;
    call.config = config();
    call.body = FormBody("x", ApplicationText("123-456-7890"));
    call.program = programs / "appgen-receive";
    call.user = kWebServer;
    call.groups = {kBbsGroup};
    return call;
  }());
  EXPECT_TRUE(received.answer.starts_with("Status: 201 ")) << received.answer;

  CopyDataFiles(folder / "door");
  WriteFile(folder / "door/keys", FormScript("93:100/7"));
  const pid_t door = ::fork();
  if (door == 0) {
    const std::string log = (folder / "door/run.out").string();
    if (::chdir((folder / "door").c_str()) != 0 || !std::freopen(log.c_str(), "w", stdout) ||
        !std::freopen(log.c_str(), "a", stderr) || ::setgroups(1, &kBbsGroup) != 0 ||
        ::setgid(kDoorUser) != 0 || ::setuid(kDoorUser) != 0)
      ::_exit(126);
    const std::string netmailFolder = netmail().string();
    const std::string program = (programs / "appgen").string();
    ::execl(program.c_str(), program.c_str(), "--script", "keys", "--netmail", netmailFolder.c_str(),
            "--coordinator", "93:100/2", nullptr);
    ::_exit(127);
  }
  const int code = Wait(door, std::chrono::seconds(60));
  ::umask(umask);
  const std::string said =
      fs::exists(folder / "door/run.out") ? ReadFile(folder / "door/run.out") : "";
  EXPECT_NE(said.find("as netmail message 3.msg"), std::string::npos) << code << said;
  EXPECT_EQ(said.find("Permission denied"), std::string::npos) << said;
  struct stat serial {};
  ASSERT_EQ(::stat((netmail() / ".appgen-msgid").c_str(), &serial), 0);
  EXPECT_EQ(serial.st_gid, kBbsGroup);
  EXPECT_EQ(serial.st_mode & 0777, 0664u);
}

// A hub updated from the receiver that marked pending applications by links in
// .appgen-pending: those are sent once, and their marks go.
TEST_F(ExactlyOnce, PendingMarksOfTheEarlierReceiverAreSentOnce) {
  Configure();
  const std::string application = ApplicationText("123-456-7890");
  WriteFile(inbox() / "456-7890.123", application);
  fs::create_directory(inbox() / ".appgen-pending");
  fs::create_hard_link(inbox() / "456-7890.123", inbox() / ".appgen-pending/1797000000000000-4242-456-7890.123");
  EXPECT_EQ(SendPending().code, 0);
  EXPECT_EQ(SendPending().code, 0);
  EXPECT_EQ(TimesSent(application), 1);
  EXPECT_FALSE(fs::exists(inbox() / ".appgen-pending"));
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].name, "456-7890.123");
  EXPECT_EQ(Records()[0].state, ApplicationState::Sent);
}

// The sysop's view: a stored, a pending and a sent application, with where each stands,
// as text and as JSON.
TEST_F(ExactlyOnce, TheStatusListsStoredPendingAndSentApplications) {
  Configure();
  ASSERT_EQ(Post(ApplicationText("555-555-0101")).code, 0);
  fs::rename(netmail(), folder / "away");
  ASSERT_EQ(Post(ApplicationText("555-555-0102")).code, 0);
  fs::rename(folder / "away", netmail());
  {
    // A request in the middle of storing its file.
    const Journal journal(inbox() / std::string(kJournalFile));
    journal.Append({JournalEvent::Kind::Stored,
                    NewReceipt(),
                    std::time(nullptr),
                    {"555-0103.555", TextDigest("x"), "198.51.100.9"}});
  }
  const CgiResult text = RunCgi([&] {
    CgiCall call;
    call.config = config();
    call.arguments = {"--status"};
    return call;
  }());
  EXPECT_EQ(text.code, 0);
  const std::string& said = text.answer;
  for (const std::string& expected :
       {"Store:   " + inbox().string(),
        std::string("Log:     ") + (folder / "log/receive.log").string(),
        std::string("Netmail: the netmail folder ") + netmail().string(),
        std::string("Hourly limit: none; its table holds 0 sends of the last hour"),
        std::string("555-0101.555  from 192.0.2.7  sent "), std::string(" with MSGID 93:100/1 "),
        std::string("555-0102.555  from 192.0.2.7  pending since "),
        std::string("555-0103.555  from 198.51.100.9  stored, not yet pending"),
        std::string("Applications stored since ")})
    EXPECT_NE(said.find(expected), std::string::npos) << expected << "\n" << said;
  const CgiResult json = RunCgi([&] {
    CgiCall call;
    call.config = config();
    call.arguments = {"--status", "--json"};
    return call;
  }());
  EXPECT_EQ(json.code, 0);
  for (const char* expected :
       {"\"state\":\"sent\"", "\"state\":\"pending\"", "\"state\":\"stored\"",
        "\"msgid\":\"93:100/1 ", "\"from\":\"198.51.100.9\"", "\"rateEntries\":0"})
    EXPECT_NE(json.answer.find(expected), std::string::npos) << expected << "\n" << json.answer;
  EXPECT_TRUE(json.answer.starts_with("{\"store\":")) << json.answer;
}

}  // namespace
}  // namespace appgen
