// The whole road of an application sent from the web page, on loopback with Debian's
// own programs, every configuration taken from docs/receive.md as it stands (only its
// paths, host and port made the test's): the page in headless Chromium posts it to
// lighttpd, which runs appgen-receive; the receiver stores it and writes it into the
// hub's netmail folder; the hub's crashmail packs it and its binkd calls the
// coordinator's binkd, whose exec line has the coordinator's crashmail toss it into the
// coordinator's netmail folder, where it must hold the application byte for byte.

#include <algorithm>
#include <iostream>
#include <regex>

#include "hub.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

std::string FieldAt(const std::string& bytes, std::size_t offset, std::size_t size) {
  const std::string field = bytes.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

class HubChain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"lighttpd", "crashmail", "binkd"})
      if (Program(name).empty()) GTEST_SKIP() << name << " is not installed (scripts/setup.sh)";
    UseCronPath();  // crashmail and binkd as a cron line finds them
    for (const fs::path& system : {hub(), coordinator()})
      for (const char* name : {"inb", "inb-nonsecure", "outb", "tmp", "packets", "netmail", "bad"})
        fs::create_directories(system / name);
    fs::create_directories(folder / "inbox");
    coordinatorPort = FreePort();
    // Debian's binkd layout (the spool, the settings' and the log's folders) in one folder
    // per system.
    const auto ftn = [&](const fs::path& system) {
      return std::vector<std::pair<std::string, std::string>>{
          {"/var/spool/ftn", system.string()}, {"/etc/binkd", system.string()}, {"/var/log/binkd", system.string()}};
    };
    WriteFile(hub() / "crashmail.prefs", Localized(DocumentBlock("receive.md", "hub crashmail.prefs"), ftn(hub())));
    WriteFile(hub() / "binkd.cfg",
              Localized(Localized(DocumentBlock("receive.md", "hub binkd.cfg"), ftn(hub())),
                        {{"coordinator.example.net", "127.0.0.1:" + std::to_string(coordinatorPort)}}));
    WriteFile(coordinator() / "crashmail.prefs",
              Localized(DocumentBlock("receive.md", "coordinator crashmail.prefs"), ftn(coordinator())));
    WriteFile(coordinator() / "binkd.cfg",
              Localized(Localized(DocumentBlock("receive.md", "coordinator binkd.cfg"), ftn(coordinator())),
                        {{"iport 24554", "iport " + std::to_string(coordinatorPort) + "\nlisten 127.0.0.1"}}));
    WriteFile(folder / "receive.cfg", Localized(DocumentBlock("receive.md", "receive.cfg"),
                                                {{"/var/lib/appgen/inbox", (folder / "inbox").string()},
                                                 {"/var/spool/ftn", hub().string()},
                                                 {"/var/log/appgen", folder.path().string()}}));
    hubSends = Localized(DocumentBlock("receive.md", "hub send"), ftn(hub()));
    // The coordinator's node waits for calls.
    coordinatorMailer = Start({Program("binkd").string(), "-s", (coordinator() / "binkd.cfg").string()},
                              coordinator() / "binkd.out");
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!Listening(coordinatorPort) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Listening(coordinatorPort)) << ReadFile(coordinator() / "binkd.out");
  }

  void TearDown() override {
    if (coordinatorMailer > 0) {
      ::kill(coordinatorMailer, SIGTERM);
      Wait(coordinatorMailer, 10s);
    }
  }

  fs::path hub() const { return folder / "hub"; }
  fs::path coordinator() const { return folder / "coordinator"; }

  // The hub's scan and poll, as its cron line runs them.
  void HubSends() {
    WriteFile(folder / "hub-send.sh", hubSends);
    EXPECT_EQ(RunToEnd({"/bin/sh", (folder / "hub-send.sh").string()}, folder / "hub-send.out"), 0)
        << ReadFile(folder / "hub-send.out");
  }

  // The message tossed into the coordinator's netmail folder, waited for (binkd runs the
  // tosser once the session has ended) until it is written whole.
  std::string CoordinatorsMessage(std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (const auto& entry : fs::directory_iterator(coordinator() / "netmail")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".msg") && name != "1.msg") {
          // The tosser may still be writing it: a whole message's text ends with NUL.
          const std::string message = ReadFile(entry.path());
          if (message.size() <= 190 || message.back() != '\0') continue;
          fs::remove(entry.path());
          return message;
        }
      }
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "nothing reached the coordinator's netmail folder\n"
                      << ReadFile(folder / "hub-send.out") << ReadFile(hub() / "crashmail.log")
                      << ReadFile(hub() / "binkd.log") << ReadFile(coordinator() / "binkd.log")
                      << (fs::exists(coordinator() / "crashmail.log") ? ReadFile(coordinator() / "crashmail.log") : "");
        return {};
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  // The message tossed into the coordinator's netmail folder, left there.
  std::string CoordinatorsMessageStays() {
    const std::string message = CoordinatorsMessage();
    if (!message.empty()) WriteFile(coordinator() / "netmail/2.msg", message);
    return message;
  }

  // The message holds the application from the hub to the coordinator, its lines byte
  // for byte.
  static void ExpectTheApplication(const std::string& message, const std::string& application,
                                   const std::string& applicant) {
    ASSERT_GT(message.size(), 190u);
    EXPECT_EQ(FieldAt(message, 0, 36), applicant);
    EXPECT_EQ(FieldAt(message, 36, 36), "Munin");
    const std::string text = message.substr(190);
    EXPECT_NE(text.find("\x01INTL 93:100/2 93:100/1\r"), std::string::npos) << text;
    std::string lines = application;
    for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 1)) lines.erase(at + 1, 1);
    EXPECT_NE(text.find("\r" + lines), std::string::npos) << "the 41 lines, byte for byte:\n" << text;
  }

  // Whether the page can run here: it is built, and node and its packages are in place.
  static bool PageCanRun() {
    return fs::exists(fs::path(APPGEN_WEB_SITE) / "appgen.wasm") && !Program("node").empty() &&
           fs::exists(fs::path(APPGEN_SOURCE_DIR) / "tests/web/node_modules");
  }
  static constexpr const char* kNoPage =
      "the web page is not built, or node and its packages are missing (scripts/setup.sh)";
  inline static const std::string kScripts = std::string(APPGEN_SOURCE_DIR) + "/tests/receive/";

  // The page, served by the hub's lighttpd, names the receiver as its submission address.
  void ServePage() {
    const fs::path built = fs::path(APPGEN_WEB_SITE);
    fs::copy(built, folder / "site", fs::copy_options::recursive);
    WriteFile(folder / "site/index.html",
              Localized(ReadFile(built / "index.html"),
                        {{"<body", std::string("<body data-submission-address=\"") + kPath + "\""}}));
    server.emplace(folder.path(), folder / "receive.cfg", folder / "site");
    ASSERT_TRUE(server->Running()) << server->Errors();
  }
  std::string PageUrl() const { return "http://127.0.0.1:" + std::to_string(server->Port()) + "/"; }

  TempFolder folder;
  std::optional<Lighttpd> server;
  int coordinatorPort = 0;
  pid_t coordinatorMailer = -1;
  std::string hubSends;
};

TEST_F(HubChain, FromTheWebPageToTheCoordinatorsNetmailFolder) {
  if (!PageCanRun()) GTEST_SKIP() << kNoPage;
  ServePage();
  const int posted = Wait(Start({Program("node").string(), kScripts + "page_post.mjs", PageUrl(),
                                 (folder / "page-saved").string()},
                                folder / "page.out"),
                          180s);
  ASSERT_EQ(posted, 0) << ReadFile(folder / "page.out") << server->Errors();
  const std::string saved = ReadFile(folder / "page-saved");
  EXPECT_EQ(ReadFile(folder / "inbox/456-7890.123"), saved) << "stored as the page saved it";
  HubSends();
  ExpectTheApplication(CoordinatorsMessage(), saved, "Ann Aberg");
}

// The way back: the page's application answered by the coordinator with appgen-inbox,
// the reply carried back to the hub by the coordinators' tosser and the hub's poll, taken
// in by the hub's cron command, and shown by the page when it is opened again.
TEST_F(HubChain, TheCoordinatorsAnswerIsShownOnThePage) {
  if (!PageCanRun()) GTEST_SKIP() << kNoPage;
  ServePage();
  const fs::path node = Program("node");
  const std::string page = PageUrl();
  const std::string scripts = kScripts;
  const fs::path profile = folder / "browser";
  ASSERT_EQ(Wait(Start({node.string(), scripts + "page_post.mjs", "--profile", profile.string(), page,
                        (folder / "page-saved").string()},
                       folder / "page.out"),
                 180s),
            0)
      << ReadFile(folder / "page.out") << server->Errors();
  HubSends();
  ASSERT_FALSE(CoordinatorsMessageStays().empty());

  // The coordinator takes it in and accepts it, with the next free node of net 100.
  const fs::path desk = coordinator() / "desk";
  fs::create_directories(desk);
  WriteFile(desk / "nodelist.txt",
            ";A CorvoNet nodelist for the test\r\nZone,93,CorvoNet,Somewhere,Munin,-Unpublished-,9600\r\n"
            "Host,100,Net_100,Somewhere,Munin,-Unpublished-,9600,CM\r\n,1,Hub,Somewhere,Hub_Sysop,-Unpublished-,9600\r\n"
            ",2,Coordinator,Somewhere,Munin,-Unpublished-,9600\r\n");
  WriteFile(desk / "inbox.cfg", "coordinator 93:100/2\ncoordinator-name Munin\nnetmail " +
                                    (coordinator() / "netmail").string() + "\nsource " +
                                    (coordinator() / "netmail").string() + "\nnodelist nodelist.txt\nnet 100\n");
  const auto inbox = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", desk.string(), APPGEN_INBOX_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int status = RunToEnd(argv, folder / "inbox.out");
    EXPECT_EQ(status, 0) << ReadFile(folder / "inbox.out");
    return ReadFile(folder / "inbox.out");
  };
  inbox({"scan"});
  EXPECT_NE(inbox({"reply", "1", "--accept"}).find("wrote the reply to Ann Aberg at 93:100/1"), std::string::npos)
      << ReadFile(folder / "inbox.out");

  // The coordinator's tosser packs it; the hub polls the coordinator and tosses what came.
  const auto run = [&](const std::vector<std::string>& argv, const char* log) {
    EXPECT_EQ(RunToEnd(argv, folder / log), 0) << ReadFile(folder / log);
  };
  const std::string crashmail = Program("crashmail").string();
  run({crashmail, "SETTINGS", (coordinator() / "crashmail.prefs").string(), "SCAN"}, "coordinator-scan.out");
  run({Program("binkd").string(), "-p", "-P", "93:100/2", (hub() / "binkd.cfg").string()}, "hub-poll.out");
  run({crashmail, "SETTINGS", (hub() / "crashmail.prefs").string(), "TOSS"}, "hub-toss.out");

  // The hub's cron command, as the web server's user runs it.
  ::setenv("APPGEN_RECEIVE_CONFIG", (folder / "receive.cfg").c_str(), 1);
  const int cron = RunToEnd({APPGEN_RECEIVE_BINARY, "--send-pending"}, folder / "cron.out");
  ::unsetenv("APPGEN_RECEIVE_CONFIG");
  EXPECT_EQ(cron, 0) << ReadFile(folder / "cron.out");
  EXPECT_NE(ReadFile(folder / "cron.out").find("answer"), std::string::npos) << ReadFile(folder / "cron.out");

  ASSERT_EQ(Wait(Start({node.string(), scripts + "page_answer.mjs", page, profile.string()}, folder / "answer.out"), 120s), 0)
      << ReadFile(folder / "answer.out") << server->Errors() << ReadFile(folder / "hub-poll.out")
      << ReadFile(hub() / "crashmail.log");
  const std::string shown = ReadFile(folder / "answer.out");
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"("summary":"Answered \d{1,2} [A-Z][a-z]{2}: accepted as 93:100/3")")))
      << shown;
  EXPECT_NE(shown.find("Welcome to CorvoNet!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Your nodelist line:\\n,3,"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"open\":true"), std::string::npos) << shown;
}

// The figure: from a POST's first byte to the message in the coordinator's netmail
// folder, the hub sending at once.
TEST_F(HubChain, TimeFromPostToTheCoordinatorsNetmailFolder) {
  server.emplace(folder.path(), folder / "receive.cfg");
  ASSERT_TRUE(server->Running()) << server->Errors();
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) {
    const std::string application = ApplicationText("555-555-010" + std::to_string(k));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Exchange(server->Port(), FormPost(kPath, "x", application)).status, 201);
    HubSends();
    const std::string message = CoordinatorsMessage();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ExpectTheApplication(message, application, "answer 2");
  }
  std::sort(times.begin(), times.end());
  std::cout << "POST to the coordinator's netmail folder through the chain, 5 posts: median " << times[2]
            << " ms, worst " << times.back() << " ms\n";
}

}  // namespace
}  // namespace appgen
