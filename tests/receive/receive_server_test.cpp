// The receiver as a web server runs it: Debian's lighttpd on loopback runs the built
// appgen-receive as CGI, configured by docs/receive.md's blocks; requests are written
// byte by byte. What it stores is judged by the inbox, what it sends by the netmail
// folder, and its answers by their status.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <regex>
#include <thread>

#include "hub.h"
#include "inbox/reply.h"
#include "receive/journal.h"
#include "receive/receipts.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The applications (not hidden files) in a folder, name to content.
std::map<std::string, std::string> Applications(const fs::path& folder) {
  // Names starting with "." and anything that is not a regular file are skipped. The map then
  // holds only the stored applications, backups included.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') && entry.is_regular_file()) found[name] = ReadFile(entry.path());
  }
  return found;
}

// The stored messages a tosser would read (not its 1.msg high-water mark).
std::vector<std::string> Messages(const fs::path& folder) {
  // Every other ".msg" file is read. The order follows the directory listing, so callers compare
  // counts or search each message.
  std::vector<std::string> messages;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".msg") && name != "1.msg") messages.push_back(ReadFile(entry.path()));
  }
  return messages;
}

// The application's lines as a message's text carries them: each ended by CR.
std::string AsMessageText(const std::string& application) {
  // Erasing the "\n" of each CR LF leaves only the CR. The next search starts just after that CR.
  // For example, "a\r\nb\r\n" becomes "a\rb\r".
  std::string text = application;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1)) text.erase(at + 1, 1);
  return text;
}

// Whether the store's journal holds an application not sent yet.
bool HasPending(const fs::path& inbox) {
  // Any state other than Sent or Refused counts as not sent yet, Stored and Sending included.
  for (const JournalRecord& record : ReadJournalFile(inbox / std::string(kJournalFile)))
    if (record.state != ApplicationState::Sent && record.state != ApplicationState::Refused) return true;
  return false;
}

// Each test gets its own temporary folder with inbox, netmail and log, and its own lighttpd. The
// test is skipped when lighttpd is not installed.
class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Program("lighttpd").empty()) GTEST_SKIP() << "lighttpd is not installed (scripts/setup.sh)";
    for (const char* name : {"inbox", "netmail", "log"}) fs::create_directories(folder / name);
  }

  // docs/receive.md's configuration with the test's folders (and no hourly limit when
  // the test posts more than it allows).
  void Configure(bool limited = true) {
    // The documented configuration is used as written, except that its folders are moved into the
    // test's folder and, when limited is false, per-hour 10 becomes 0, which is no limit.
    WriteFile(config(), Localized(DocumentBlock("receive.md", "receive.cfg"),
                                  {{"/var/lib/appgen/inbox", inbox().string()},
                                   {"/var/spool/ftn/netmail", netmail().string()},
                                   {"/var/log/appgen", (folder / "log").string()},
                                   {"per-hour 10", limited ? "per-hour 10" : "per-hour 0"}}));
  }
  void Serve() {
    // The server starts from the test folder and the written configuration. A server that did not
    // start stops the test with its error output.
    server.emplace(folder.path(), config());
    ASSERT_TRUE(server->Running()) << server->Errors();
  }
  // send is how many bytes of the request to write; npos sends it all.
  Reply Post(const std::string& request, std::size_t send = std::string::npos) {
    return Exchange(server->Port(), request, send);
  }
  // Before the receiver has logged anything the file does not exist, and an empty string stands
  // for that.
  std::string Log() const { return fs::exists(folder / "log/receive.log") ? ReadFile(folder / "log/receive.log") : ""; }

  fs::path config() const { return folder / "receive.cfg"; }
  fs::path inbox() const { return folder / "inbox"; }
  fs::path netmail() const { return folder / "netmail"; }

  TempFolder folder;
  // optional, so the server is built only in Serve, after Configure has written its file.
  std::optional<Lighttpd> server;
};

TEST_F(Receiver, AnApplicationIsStoredByItsNumberAndSentOnAsNetmail) {
  Configure();
  Serve();
  // The number 123-456-7890 is stored as "456-7890.123": its last two groups, a dot, then its
  // first group.
  const std::string application = ApplicationText("123-456-7890", "\x8F""berg");
  // The form's name field happens to match here. Later tests send "x" and still get the same file
  // name, so the name comes from the application itself.
  const Reply reply = Post(FormPost(kPath, "456-7890.123", application, std::string("Origin: ") + kPageOrigin + "\r\n"));
  EXPECT_EQ(reply.status, 201) << reply.head << reply.body << server->Errors();
  EXPECT_EQ(reply.body, "The application 456-7890.123 has arrived.\n");
  EXPECT_NE(reply.head.find(std::string("Access-Control-Allow-Origin: ") + kPageOrigin), std::string::npos) << reply.head;
  EXPECT_EQ(Applications(inbox()), (std::map<std::string, std::string>{{"456-7890.123", application}}));
  const auto messages = Messages(netmail());
  ASSERT_EQ(messages.size(), 1u);
  // The INTL kludge names the coordinator first and the hub second.
  EXPECT_NE(messages[0].find("\x01INTL 93:100/2 93:100/1\r"), std::string::npos);
  // The stored message carries the application's lines with CR line ends, matched byte for byte.
  EXPECT_NE(messages[0].find("\r" + AsMessageText(application)), std::string::npos) << "the 41 lines, byte for byte";
  // The journal shows it sent already, within the same request.
  EXPECT_FALSE(HasPending(inbox()));
  // A log line holds the client address, status and name, followed by what the netmail step did.
  EXPECT_NE(Log().find(" 127.0.0.1 201 456-7890.123 netmail: sent 456-7890.123 to Munin at 93:100/2 as netmail message 2.msg in " +
                       netmail().string() + "\n"),
            std::string::npos)
      << Log();

  // The same number again: the earlier one is kept; a page on an origin not allowed
  // gets no Access-Control-Allow-Origin (its browser hides the answer).
  const std::string second = ApplicationText("123-456-7890", "second");
  // The second application has the same number. The earlier file becomes "456-7890.123.~1~" and
  // the new one takes the plain name. Both are sent, so there are two messages.
  const Reply again = Post(FormPost(kPath, "x", second, "Origin: https://elsewhere.example\r\n"));
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.head.find("Access-Control-Allow-Origin"), std::string::npos) << again.head;
  EXPECT_EQ(Applications(inbox()), (std::map<std::string, std::string>{{"456-7890.123", second},
                                                                       {"456-7890.123.~1~", application}}));
  EXPECT_EQ(Messages(netmail()).size(), 2u);
}

// Each of these gets its status and leaves the inbox and the netmail folder as they were.
TEST_F(Receiver, HostileRequestsGetTheirStatusAndStoreAndSendNothing) {
  Configure();
  Serve();
  const std::string good = ApplicationText("123-456-7890");
  const std::string multipart = std::string("multipart/form-data; boundary=") + kBoundary;
  std::string answerWithLineBreak = good;
  // "answer 2" is eight characters, so this puts a CR LF inside one answer.
  answerWithLineBreak.replace(answerWithLineBreak.find("answer 2"), 8, "ans\r\nwer");
  std::string wrongLabel = good;
  // Only the first four characters, "FIDO", become "Fido", so a single label differs.
  wrongLabel.replace(wrongLabel.find("FIDO Address"), 4, "Fido");
  std::string lfOnly = good;
  // After erasing the CR at "at", the "\n" has moved to "at", so the next search starts there.
  for (std::size_t at = lfOnly.find("\r\n"); at != std::string::npos; at = lfOnly.find("\r\n", at)) lfOnly.erase(at, 1);
  const std::string dash = std::string("--") + kBoundary;
  // Well-formed forms that lack one of the two fields, for the two 400 cases below.
  const std::string onlyName = dash + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nx\r\n" + dash + "--\r\n";
  const std::string onlyApplication = dash + "\r\nContent-Disposition: form-data; name=\"application\"; filename=\"x\"\r\n\r\n" +
                                      good + "\r\n" + dash + "--\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // Each case checks one step: method, media type, boundary, size, form fields, then the
  // application's own lines and labels. The last case puts CR LF into a part's file name.
  const std::vector<Case> cases = {
      {"GET without a receipt", Request("GET", kPath, "", ""), 400},
      {"PUT", Request("PUT", kPath, multipart, FormBody("x", good)), 405},
      {"plain text", Request("POST", kPath, "text/plain", good), 415},
      {"url-encoded", Request("POST", kPath, "application/x-www-form-urlencoded", "name=x&application=y"), 415},
      {"multipart without a boundary", Request("POST", kPath, "multipart/form-data", FormBody("x", good)), 415},
      {"1 MB body", FormPost(kPath, "x", good + std::string(1024 * 1024, 'A')), 413},
      {"no application field", Request("POST", kPath, multipart, onlyName), 400},
      {"no name field", Request("POST", kPath, multipart, onlyApplication), 400},
      {"a body that is not a form", Request("POST", kPath, multipart, good), 400},
      {"not an application", FormPost(kPath, "x", "Dear coordinator,\r\nplease let me in.\r\n"), 400},
      {"a label changed", FormPost(kPath, "x", wrongLabel), 400},
      {"lines ending LF", FormPost(kPath, "x", lfOnly), 400},
      {"CR LF inside an answer", FormPost(kPath, "x", answerWithLineBreak), 400},
      {"CR LF inside a part's header", FormPost(kPath, "x", good, "", "../../escaped\r\nX-Injected: 1"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = Post(c.request);
    EXPECT_EQ(reply.status, c.status) << reply.head << "\n" << reply.body;
    // After every case the inbox and the netmail folder are checked again, so a case that stored
    // something shows as that case's failure.
    EXPECT_TRUE(Applications(inbox()).empty());
    EXPECT_TRUE(Messages(netmail()).empty());
    // An error answer is exactly one sentence ended by one newline.
    EXPECT_EQ(std::count(reply.body.begin(), reply.body.end(), '\n'), 1) << "one sentence: " << reply.body;
  }
  // A client that stops part way through its body: the server drops it (its read
  // timeout), and the receiver stores nothing.
  const std::string request = FormPost(kPath, "x", good);
  // The last 200 bytes are held back while the connection is held open, for up to 20 seconds. The
  // server's own read timeout ends the request.
  const Reply slow = Exchange(server->Port(), request, request.size() - 200, std::chrono::seconds(20));
  EXPECT_NE(slow.status, 201);
  EXPECT_TRUE(Applications(inbox()).empty());
  EXPECT_TRUE(Messages(netmail()).empty());
  // Not even a 201 was logged for the cut request.
  EXPECT_EQ(Log().find(" 201 "), std::string::npos) << Log();

  // The form's name and the file name the browser gives (escaped as Chromium does) are
  // never a path: the file is named from answer 13, inside the inbox; a number with ../
  // in it stays there too.
  EXPECT_EQ(Post(FormPost(kPath, "../../escaped\r\nX-Injected: 1", good, "", "../../escaped%0D%0AX-Injected: 1")).status,
            201);
  EXPECT_EQ(Post(FormPost(kPath, "x", ApplicationText("../../../etc/passwd"))).status, 201);
  std::vector<std::string> names;
  for (const auto& [name, content] : Applications(inbox())) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"456-7890.123", "_____etc.___"}));
  EXPECT_FALSE(fs::exists(folder / "escaped"));
}

// The receipt a post's answer carries, from its head.
std::string ReceiptOf(const Reply& reply) {
  // The search includes the CR LF before the header name, so only a whole header line matches. The
  // receipt is the kReceiptDigits characters after it, or empty when the header is absent.
  const std::string header = "\r\nAppgen-Receipt: ";
  const std::size_t at = reply.head.find(header);
  return at == std::string::npos ? std::string() : reply.head.substr(at + header.size(), kReceiptDigits);
}

// A page asks after its application by receipt; the coordinator's reply, collected by
// --collect-replies, is the answer; hostile questions learn nothing of any application.
TEST_F(Receiver, ApplicationsAreAskedAfterByReceiptAndAnsweredOnceTheReplyIsCollected) {
  Configure(false);
  Serve();
  const std::string origin = std::string("Origin: ") + kPageOrigin + "\r\n";
  // Two applications from the same origin. Each receipt is read from its own 201 answer's head.
  const std::string mine = ReceiptOf(Post(FormPost(kPath, "x", ApplicationText("123-456-7890"), origin)));
  const std::string theirs = ReceiptOf(Post(FormPost(kPath, "x", ApplicationText("555-555-0100"), origin)));
  ASSERT_TRUE(IsReceipt(mine) && IsReceipt(theirs)) << mine << " " << theirs;
  const auto ask = [&](const std::string& query) {
    return Exchange(server->Port(), Request("GET", std::string(kPath) + "?" + query, "", "", origin));
  };
  const Reply arrived = ask("receipt=" + mine);
  EXPECT_EQ(arrived.status, 200) << arrived.head << arrived.body;
  EXPECT_NE(arrived.head.find("Content-Type: application/json"), std::string::npos) << arrived.head;
  EXPECT_NE(arrived.head.find(std::string("Access-Control-Allow-Origin: ") + kPageOrigin), std::string::npos) << arrived.head;
  // The JSON ends with a newline. By the time of the answer "sent" is already a time, while
  // "answered" is still null.
  EXPECT_TRUE(std::regex_match(arrived.body, std::regex(R"(\{"arrived":"20\d\d-\d\d-\d\dT\d\d:\d\d:\d\dZ",)"
                                                        R"("sent":"20[-0-9T:]+Z","answered":null\}\n)")))
      << arrived.body;

  // The coordinator accepts theirs: the reply to the hub, naming the MSGID it was sent
  // with, lies in the hub's netmail folder among the applications sent.
  std::string theirMsgid;
  // The msgid theirs was sent with is the one the coordinator's reply must name.
  for (const JournalRecord& record : ReadJournalFile(inbox() / std::string(kJournalFile)))
    if (record.receipt == theirs) theirMsgid = record.msgid;
  ASSERT_FALSE(theirMsgid.empty());
  inbox::Entry entry;
  entry.kind = inbox::SourceKind::Netmail;
  entry.senderAddress = "93:100/1";
  entry.msgid = theirMsgid;
  entry.answers[static_cast<std::size_t>(Question::Name)] = "Their Name";
  // The reply is written into the hub's own netmail folder, the folder the receiver sends into, so
  // --collect-replies must pick it out among the applications sent.
  inbox::WriteReply({NetmailRoute::Folder, netmail(), FtnAddress{93, 100, 2, 0, {}}, "Munin", "appgen-inbox"}, entry,
                    "Welcome!\n\nYour node number: 93:100/6\nYour nodelist line:\n,6,Their_BBS\n");
  ::setenv("APPGEN_RECEIVE_CONFIG", config().c_str(), 1);
  EXPECT_EQ(RunToEnd({APPGEN_RECEIVE_BINARY, "--collect-replies"}, folder / "collect.out"), 0)
      << ReadFile(folder / "collect.out");
  // The number 555-555-0100 is reported as "555-0100.555", with the node the acceptance gives.
  EXPECT_NE(ReadFile(folder / "collect.out").find("555-0100.555 the coordinator's answer (accepted as 93:100/6)"),
            std::string::npos)
      << ReadFile(folder / "collect.out");
  // A second run writes nothing, so an answer already collected is not collected again.
  EXPECT_EQ(RunToEnd({APPGEN_RECEIVE_BINARY, "--collect-replies"}, folder / "again.out"), 0);
  ::unsetenv("APPGEN_RECEIVE_CONFIG");
  EXPECT_EQ(ReadFile(folder / "again.out"), "") << "an answer is collected once";

  const Reply answered = ask("receipt=" + theirs);
  EXPECT_EQ(answered.status, 200);
  // The reply's newlines arrive as \n escapes in the JSON text.
  EXPECT_NE(answered.body.find(R"("text":"Welcome!\n\nYour node number: 93:100/6\nYour nodelist line:\n,6,Their_BBS\n")"),
            std::string::npos)
      << answered.body;
  EXPECT_NE(answered.body.find(R"("node":"93:100/6","nodelistLine":",6,Their_BBS"})"), std::string::npos) << answered.body;

  // Hostile questions, and one address guessing a thousand times.
  std::string upper = theirs;
  // A receipt in capitals is the same receipt; the receipts test shows it is lowered before
  // lookup.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string query;
    int status;
  };
  // "mine" answers 200 but must carry none of theirs. "one digit off" flips the last digit to a
  // value it is not. A percent-escaped NUL counts as malformed.
  const std::vector<Case> cases = {
      {"their receipt in capitals", "receipt=" + upper, 200},
      {"mine: not theirs", "receipt=" + mine, 200},
      {"unknown", "receipt=" + std::string(32, '0'), 404},
      {"theirs one digit off", "receipt=" + theirs.substr(0, 31) + (theirs[31] == '0' ? "1" : "0"), 404},
      {"too long", "receipt=" + theirs + "0", 400},
      {"too short", "receipt=" + theirs.substr(1), 400},
      {"not hex", "receipt=" + std::string(32, 'g'), 400},
      {"two receipts", "receipt=" + mine + "&receipt=" + theirs, 400},
      {"a pattern", "receipt=*", 400},
      {"a NUL escaped", "receipt=" + theirs.substr(0, 31) + "%00", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = ask(c.query);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    // The 200 for mine must hold none of the accepted reply's words.
    if (c.status == 200 && c.query.find(mine) != std::string::npos) {
      EXPECT_EQ(reply.body.find("Welcome"), std::string::npos) << reply.body;
      EXPECT_EQ(reply.body.find("93:100/6"), std::string::npos) << reply.body;
    }
    // Refused or unknown answers carry no JSON and none of the reply's text.
    if (c.status != 200) {
      EXPECT_EQ(reply.body.find('{'), std::string::npos) << reply.body;
      EXPECT_EQ(reply.body.find("Welcome"), std::string::npos) << reply.body;
    }
  }
  std::map<int, int> statuses;
  for (int k = 0; k < 1000; ++k) {
    char guess[48];
    // 32 zero-padded hex digits per guess, each distinct from the others and from both receipts.
    std::snprintf(guess, sizeof guess, "receipt=%032x", 7919 * k + 11);
    const Reply reply = ask(guess);
    ++statuses[reply.status];
    EXPECT_EQ(reply.body.find("Welcome"), std::string::npos);
  }
  // The two 404 cases above already used two misses from this address, and the 400s used none. Of
  // the thousand guesses, kMostReceiptMissesPerHour - 2 are 404 and the remaining 1000 -
  // kMostReceiptMissesPerHour + 2 are 429.
  EXPECT_EQ(statuses, (std::map<int, int>{{404, kMostReceiptMissesPerHour - 2}, {429, 1000 - kMostReceiptMissesPerHour + 2}}));
  const Reply blocked = ask("receipt=" + theirs);
  EXPECT_EQ(blocked.status, 429) << "the right receipt from the guesser tells nothing either";
  EXPECT_NE(blocked.head.find("Retry-After: "), std::string::npos) << blocked.head;
  // Neither receipt appears in the log, whether it was posted, looked up or refused.
  EXPECT_EQ(Log().find(theirs), std::string::npos) << "no receipt in the log";
  EXPECT_EQ(Log().find(mine), std::string::npos) << "no receipt in the log";
}

TEST_F(Receiver, TheEleventhApplicationFromOneAddressInAnHourIsRefused) {
  // The configuration keeps the documented per-hour 10.
  Configure();
  Serve();
  for (int k = 0; k < 10; ++k) {
    // Numbers 555-555-0100 to 0109 are all different, so none of the ten turns another into a
    // backup.
    const Reply reply = Post(FormPost(kPath, "x", ApplicationText("555-555-010" + std::to_string(k))));
    ASSERT_EQ(reply.status, 201) << k << reply.body;
  }
  const Reply refused =
      Post(FormPost(kPath, "x", ApplicationText("555-555-0199"), std::string("Origin: ") + kPageOrigin + "\r\n"));
  // The eleventh is refused before anything is stored or sent: ten files and ten messages remain.
  EXPECT_EQ(refused.status, 429) << refused.body;
  EXPECT_NE(refused.head.find("Retry-After: "), std::string::npos);
  // The page on its own origin can read when to try again.
  EXPECT_NE(refused.head.find("Access-Control-Expose-Headers: Retry-After\r\n"), std::string::npos) << refused.head;
  EXPECT_EQ(Applications(inbox()).size(), 10u);
  EXPECT_EQ(Messages(netmail()).size(), 10u);
}

TEST_F(Receiver, ThirtyTwoPostsAtOnceAreAllStoredAndSentWhole) {
  // With no hourly limit, 32 posts from one address are all accepted.
  Configure(false);
  Serve();
  // Sixteen numbers, each posted twice at once with different answers: 32 files in all,
  // half of them kept as backups.
  constexpr int kPosts = 32;
  std::vector<std::string> posted;
  for (int k = 0; k < kPosts; ++k)
    posted.push_back(ApplicationText("555-555-01" + std::to_string(10 + k / 2), "post " + std::to_string(k)));
  std::vector<int> statuses(kPosts);
  // Each thread counts itself in and spins until all 32 have started, so the posts overlap as
  // closely as threads allow.
  std::atomic<int> ready{0};
  std::vector<std::thread> posts;
  for (int k = 0; k < kPosts; ++k) {
    posts.emplace_back([&, k] {
      ++ready;
      while (ready < kPosts) std::this_thread::yield();
      // Each thread writes only its own element of statuses, and join comes before any read.
      statuses[k] = Post(FormPost(kPath, "x", posted[k])).status;
    });
  }
  for (std::thread& post : posts) post.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), kPosts) << server->Errors();
  std::multiset<std::string> stored;
  // Plain files and "~1~" backups together must hold every posted text exactly once.
  for (const auto& [name, content] : Applications(inbox())) stored.insert(content);
  EXPECT_EQ(stored, std::multiset<std::string>(posted.begin(), posted.end())) << "none lost, none torn";
  // A request that finds another sending is answered at once; that one sends its
  // application too, after its own answer.
  WaitFor([&] { return Messages(netmail()).size() >= static_cast<std::size_t>(kPosts); }, std::chrono::seconds(20));
  const auto messages = Messages(netmail());
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kPosts));
  std::multiset<std::string> sent;
  for (const std::string& message : messages) {
    for (const std::string& application : posted)
      if (message.find("\r" + AsMessageText(application)) != std::string::npos) sent.insert(application);
  }
  EXPECT_EQ(sent, std::multiset<std::string>(posted.begin(), posted.end()));
  EXPECT_FALSE(HasPending(inbox()));
}

TEST_F(Receiver, AnApplicationNotSentIsPendingUntilTheNetmailWorksAgain) {
  Configure(false);
  Serve();
  // With the netmail folder renamed away, sending fails but storing does not.
  fs::rename(netmail(), folder / "netmail-away");
  const std::string first = ApplicationText("555-555-0101");
  const std::string second = ApplicationText("555-555-0102");
  EXPECT_EQ(Post(FormPost(kPath, "x", first)).status, 201) << "stored, so it has arrived";
  EXPECT_EQ(Post(FormPost(kPath, "x", second)).status, 201);
  EXPECT_TRUE(HasPending(inbox()));
  EXPECT_NE(Log().find("it is pending"), std::string::npos) << Log();
  fs::rename(folder / "netmail-away", netmail());

  // The next request sends its own and the earlier ones.
  const std::string third = ApplicationText("555-555-0103");
  // Once the folder is back, the next request sends its own application and the two pending ones:
  // three messages.
  EXPECT_EQ(Post(FormPost(kPath, "x", third)).status, 201);
  EXPECT_EQ(Messages(netmail()).size(), 3u) << Log();
  EXPECT_FALSE(HasPending(inbox()));

  // Or cron's --send-pending, which says what it sent and ends 0 when nothing is left.
  fs::rename(netmail(), folder / "netmail-away");
  EXPECT_EQ(Post(FormPost(kPath, "x", ApplicationText("555-555-0104"))).status, 201);
  fs::rename(folder / "netmail-away", netmail());
  ::setenv("APPGEN_RECEIVE_CONFIG", config().c_str(), 1);
  const int code = RunToEnd({APPGEN_RECEIVE_BINARY, "--send-pending"}, folder / "send-pending.out");
  ::unsetenv("APPGEN_RECEIVE_CONFIG");
  EXPECT_EQ(code, 0) << ReadFile(folder / "send-pending.out");
  // The output names what it sent, and the exit code is 0 because nothing is left pending.
  EXPECT_NE(ReadFile(folder / "send-pending.out").find("pending netmail: sent 555-0104.555"), std::string::npos);
  EXPECT_EQ(Messages(netmail()).size(), 4u);
  EXPECT_FALSE(HasPending(inbox()));
}

TEST_F(Receiver, AnInboxThatCannotBeWrittenAnswers503AndSendsNothing) {
  Configure();
  // A regular file where the inbox folder should be makes storing fail. The answer is 503, and
  // nothing reaches the netmail folder.
  fs::remove(inbox());
  WriteFile(inbox(), "a file where the folder should be");
  Serve();
  const Reply reply = Post(FormPost(kPath, "x", ApplicationText("123-456-7890")));
  EXPECT_EQ(reply.status, 503) << reply.body;
  EXPECT_TRUE(Messages(netmail()).empty());
}

// The program run as a CGI program by hand: `body` on its standard input (kept open when
// `hold`); what it writes.
std::string RunAsCgi(const fs::path& config, const std::string& contentLength, const std::string& body, bool hold) {
  // The call is built in a lambda invoked at once. contentLength is given apart from the body so a
  // short body can be stated at its full length.
  return RunCgi([&] { CgiCall call; call.config = config; call.body = body; call.contentLength = contentLength; call.hold = hold; return call; }()).answer;
}

// Servers that hand the body over as it comes (Apache, fcgiwrap) leave a slow client to
// the receiver: it waits read-timeout for the body, then answers 408 and stores nothing.
TEST_F(Receiver, ItsOwnReadTimeoutAndAMissingConfigurationAnswerWithoutStoring) {
  Configure();
  // A one-second read timeout, appended after the documented keys.
  WriteFile(config(), ReadFile(config()) + "read-timeout 1\n");
  const std::string body = FormBody("x", ApplicationText("123-456-7890"));
  const auto start = std::chrono::steady_clock::now();
  // 900 bytes are sent while stdin is held open, so the receiver waits its second and answers 408
  // well inside 5 seconds.
  const std::string late = RunAsCgi(config(), std::to_string(body.size()), body.substr(0, 900), true);
  EXPECT_TRUE(late.starts_with("Status: 408 ")) << late;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The same 900 bytes with stdin closed end before the stated length, so the answer is 400 at
  // once.
  const std::string cut = RunAsCgi(config(), std::to_string(body.size()), body.substr(0, 900), false);
  EXPECT_TRUE(cut.starts_with("Status: 400 ")) << cut;
  EXPECT_NE(cut.find("\r\n\r\nThe request's body ended before its stated length.\n"), std::string::npos) << cut;
  const std::string whole = RunAsCgi(config(), std::to_string(body.size()), body, false);
  EXPECT_TRUE(whole.starts_with("Status: 201 ")) << whole;
  // Of the three runs, only the whole body was stored.
  EXPECT_EQ(Applications(inbox()).size(), 1u) << "only the whole one";

  // Without a readable configuration the answer is 500 with a sentence for the applicant.
  const std::string unset = RunAsCgi(folder / "missing.cfg", std::to_string(body.size()), body, false);
  EXPECT_TRUE(unset.starts_with("Status: 500 ")) << unset;
  EXPECT_NE(unset.find("The receiver is not set up; please tell the hub's sysop."), std::string::npos);
}

// The figure: from a POST's first byte to its answer, by which the message is in the
// netmail folder; 100 in a row.
TEST_F(Receiver, TimeFromPostToNetmailWritten) {
  // No hourly limit, so all 100 posts are stored and sent.
  Configure(false);
  Serve();
  std::vector<double> times;
  for (int k = 0; k < 100; ++k) {
    const std::string request = FormPost(kPath, "x", ApplicationText("555-555-" + std::to_string(1000 + k)));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Post(request).status, 201);
    // Each time runs from the request's first byte to its whole answer, in milliseconds.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  EXPECT_EQ(Messages(netmail()).size(), 100u);
  // After sorting, times[49] and times[50] are the middle two of 100, and their mean is the
  // median.
  std::sort(times.begin(), times.end());
  std::cout << "POST to netmail written, 100 posts: median " << (times[49] + times[50]) / 2 << " ms, worst "
            << times.back() << " ms\n";
}

}  // namespace
}  // namespace appgen

namespace appgen {
namespace {

// docs/receive.md's blocks for Apache and for nginx with fcgiwrap, each in a server of the
// test's own on a free loopback port: an application posted through each is stored and
// sent on. The server's user (Apache's www-data) reaches the test's folders.
TEST(ReceiverBehindOtherServers, TheDocumentsApacheAndNginxBlocksRunAsWritten) {
  struct Server {
    const char* name;
    const char* program;
  };
  // Each server is tried in turn. A server that cannot run here is reported and passed over, not
  // failed.
  for (const Server& kind : {Server{"Apache", "apache2"}, Server{"nginx", "nginx"}}) {
    SCOPED_TRACE(kind.name);
    const fs::path program = Program(kind.program);
    // nginx also needs fcgiwrap to run a CGI program.
    if (program.empty() || (std::string(kind.name) == "nginx" && Program("fcgiwrap").empty())) {
      std::cout << kind.name << " is not installed (scripts/setup.sh installs it): not tried\n";
      continue;
    }
    // Apache switches to www-data only when started as root.
    if (std::string(kind.name) == "Apache" && ::geteuid() != 0) {
      std::cout << "Apache needs root here, to run its CGI programs as www-data: not tried\n";
      continue;
    }
    TempFolder folder;
    // The folder and its subfolders are opened to everyone so the server's own user can write to
    // them.
    fs::permissions(folder.path(), fs::perms::all, fs::perm_options::replace);
    for (const char* name : {"inbox", "netmail", "log", "cgi", "run"}) {
      fs::create_directories(folder / name);
      fs::permissions(folder / name, fs::perms::all, fs::perm_options::replace);
    }
    const fs::path receiver = folder / "cgi/appgen-receive";
    // The built receiver is copied into the test's CGI folder, which the documented blocks reach
    // through the paths below.
    fs::copy_file(APPGEN_RECEIVE_BINARY, receiver);
    const fs::path config = folder / "receive.cfg";
    WriteFile(config, Localized(DocumentBlock("receive.md", "receive.cfg"),
                                {{"/var/lib/appgen/inbox", (folder / "inbox").string()},
                                 {"/var/spool/ftn/netmail", (folder / "netmail").string()},
                                 {"/var/log/appgen", (folder / "log").string()}}));
    const int port = FreePort();
    // The documented install locations are mapped to the test's copies.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/usr/lib/cgi-bin/appgen-receive", receiver.string()}, {"/etc/appgen/receive.cfg", config.string()}};
    std::vector<pid_t> started;
    if (std::string(kind.name) == "Apache") {
      const std::string modules = "/usr/lib/apache2/modules/";
      // The documented block needs a surrounding server: a loopback port, the modules it uses,
      // www-data, and its pid, log and mutex files inside the test's folder.
      std::string server = "ServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(port) + "\n";
      for (const char* module : {"mpm_prefork", "authz_core", "alias", "cgi", "env"})
        server += std::string("LoadModule ") + module + "_module " + modules + "mod_" + module + ".so\n";
      server += "User www-data\nGroup www-data\nPidFile " + (folder / "run/apache.pid").string() +
                "\nErrorLog " + (folder / "error.log").string() + "\nDocumentRoot " + (folder / "cgi").string() +
                "\nMutex file:" + (folder / "run").string() + "\n";
      WriteFile(folder / "apache.conf", server + Localized(DocumentBlock("receive.md", "apache.conf"), paths));
      // -X keeps Apache in one process in the foreground, so it can be stopped by its pid.
      started.push_back(Start({program.string(), "-X", "-f", (folder / "apache.conf").string()}, folder / "server.out"));
    } else {
      // fcgiwrap listens on a socket in the test's folder. The test waits up to 10 seconds for it
      // to appear, then opens it so nginx's workers can connect.
      const fs::path socket = folder / "run/fcgiwrap.socket";
      started.push_back(Start({Program("fcgiwrap").string(), "-s", "unix:" + socket.string()}, folder / "fcgiwrap.out"));
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!fs::exists(socket) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
      fs::permissions(socket, fs::perms::all, fs::perm_options::replace);
      // The documented fastcgi_params include is relative, and the configuration file lives in the
      // test's folder, so it is made absolute. The socket path is moved into the test's folder.
      auto block = Localized(DocumentBlock("receive.md", "nginx.conf"),
                             {{"include fastcgi_params;", "include /etc/nginx/fastcgi_params;"},
                              {"unix:/run/fcgiwrap.socket", "unix:" + socket.string()}});
      const std::string run = (folder / "run").string();
      // A minimal nginx around the documented block: in the foreground, with its pid and temporary
      // files in the run folder and no access log.
      WriteFile(folder / "nginx.conf",
                "daemon off;\npid " + run + "/nginx.pid;\nerror_log " + (folder / "error.log").string() +
                    ";\nevents {}\nhttp {\naccess_log off;\nclient_body_temp_path " + run + "/body;\nfastcgi_temp_path " +
                    run + "/fastcgi;\nserver {\nlisten 127.0.0.1:" + std::to_string(port) + ";\n" +
                    Localized(block, paths) + "}\n}\n");
      started.push_back(Start({program.string(), "-c", (folder / "nginx.conf").string()}, folder / "server.out"));
    }
    // Poll up to 10 seconds for the port to accept connections before posting.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!Listening(port) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    const std::string application = ApplicationText("123-456-7890");
    const Reply reply = Exchange(port, FormPost(kPath, "456-7890.123", application));
    // The servers are stopped before the checks, whatever the reply was.
    for (const pid_t pid : started) {
      ::kill(pid, SIGTERM);
      Wait(pid, 10s);
    }
    // The logs and output of every process started, joined together for the failure messages.
    const auto errors = [&] {
      std::string text;
      for (const char* name : {"error.log", "server.out", "fcgiwrap.out"})
        if (fs::exists(folder / name)) text += ReadFile(folder / name);
      return text;
    };
    EXPECT_EQ(reply.status, 201) << reply.head << reply.body << errors();
    EXPECT_EQ(Applications(folder / "inbox"), (std::map<std::string, std::string>{{"456-7890.123", application}}));
    EXPECT_EQ(Messages(folder / "netmail").size(), 1u);
  }
}

}  // namespace
}  // namespace appgen
