// The coordinator's inbox at the end of the real road: fifty applications made by the
// program itself arrive through the network's own mail (appgen --netmail and a door's
// delivery → crashmail → binkd → the coordinator's crashmail), a folder of saved
// applications and the web receiver's inbox; the inbox takes each once, marks exactly
// what was planted, hands a spreadsheet its answers intact, drafts a nodelist line, and
// its reply travels back to the applicant's node with its REPLY kludge. And the figures:
// a scan of 10,000 applications and their list, each as a whole process.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>

#include "applications.h"
#include "inbox_process.h"
#include "application_script.h"
#include "form/file_name.h"
#include "ftn_systems.h"
#include "inbox/nodelist.h"
#include "inbox/store.h"
#include "netmail/compose.h"
#include "netmail/delivery.h"
#include "netmail/message.h"

namespace appgen::inbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Applicant;
using Answers = std::array<std::string, kQuestionCount>;

enum class Route { Appgen, Door, Folder, Web };

// A MSGID holding code page 437's ä, ö and ü.
const std::string kHighMsgid = "1:2/3 \x84\x94\x81" "0badcafe";

struct Planted {
  Answers answers;
  Route route;
  std::string state;   // expected: "new", or "duplicate of HANDLE", "replaced by HANDLE"
  std::string checks;  // expected words
  std::string fileName = {};
};

// The CSV read by Python's csv module, each row's fields given back joined by 1Fh, rows
// by 1Eh, so that what a spreadsheet would see is compared here.
std::vector<std::map<std::string, std::string>> ReadByPythonsCsv(const fs::path& csv) {
  const fs::path parsed = csv.string() + ".parsed";
  const std::string command =
      "python3 -c 'import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline=\"\",encoding=\"utf-8\")))\n"
      "open(sys.argv[2],\"w\",encoding=\"utf-8\").write(\"\\x1e\".join(\"\\x1f\".join(r) for r in rows))' " +
      csv.string() + " " + parsed.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string text = testing::ReadFile(parsed);
  std::vector<std::vector<std::string>> rows;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\x1E');
    std::string_view row = rest.substr(0, end);
    std::vector<std::string> fields;
    for (;;) {
      const std::size_t cut = row.find('\x1F');
      fields.emplace_back(row.substr(0, cut));
      if (cut == std::string_view::npos) break;
      row.remove_prefix(cut + 1);
    }
    rows.push_back(fields);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::vector<std::map<std::string, std::string>> records;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
    std::map<std::string, std::string> record;
    for (std::size_t k = 0; k < rows[0].size() && k < rows[r].size(); ++k)
      record[rows[0][k]] = rows[r][k];
    records.push_back(record);
  }
  return records;
}

constexpr std::array<const char*, kQuestionCount> kAnswerColumns = {
    "handle",        "name",     "age",          "address",     "city",
    "address_state", "zip_code", "voice_phone",  "polls",       "fido_address",
    "other_address", "bbs_name", "bbs_number",   "nodes",       "users",
    "bbs_software",  "modem_speed", "modem_model", "storage_space", "front_end_mailer"};

// The fifty, in the order they are made.
std::vector<Planted> TheFifty() {
  std::vector<Planted> fifty;
  for (int k = 0; k < 38; ++k) {
    const Route route = k < 4 ? Route::Appgen : k == 4 ? Route::Door : k < 8 ? Route::Web : Route::Folder;
    fifty.push_back({Applicant(k), route, "new", ""});
  }
  // Answers a spreadsheet must get back as they are.
  fifty[0].answers[1] = "Ann \xC3\x85" "berg";
  fifty[0].answers[11] = "The Crow's Nest, \"best\" of Chicago";
  fifty[0].answers[3] = "1 Raven Road, Apt. 2";
  fifty[5].answers[1] = "J\xC3\xBCrgen M\xC3\xBCller";
  fifty[5].answers[4] = "Z\xC3\xBCrich";
  fifty[9].answers[15] = "Wildcat!, \"v4\"";
  fifty[3].answers[9] = "";  // no address yet: a reply goes to the system it came from

  const auto plant = [&](Answers answers, Route route, std::string state, std::string checks) {
    fifty.push_back({std::move(answers), route, std::move(state), std::move(checks)});
  };
  // Five duplicates: another person with a BBS number or FIDO address already applied for.
  for (int k = 0; k < 5; ++k) {
    Answers answers = Applicant(100 + k);
    const Answers& original = fifty[10 + k].answers;
    if (k < 3) {
      answers[12] = original[12];
      plant(answers, k == 2 ? Route::Web : Route::Folder, "duplicate of " + original[0], "dup-number");
    } else {
      answers[9] = original[9];
      plant(answers, Route::Folder, "duplicate of " + original[0], "dup-address");
    }
  }
  // Two replacements: the same person again, with answers changed.
  for (int k = 0; k < 2; ++k) {
    Planted& original = fifty[20 + k];
    Answers answers = original.answers;
    answers[0] += "-again";
    answers[13] = "4";
    original.state = "replaced by " + answers[0];
    plant(answers, Route::Folder, "new", "replaces");
  }
  Answers empty = Applicant(200);
  empty[12] = "";
  plant(empty, Route::Folder, "new", "no-number");
  const char* const badNumbers[] = {"555-0100", "(312) 555-0199", "312.555.0198"};
  for (int k = 0; k < 3; ++k) {
    Answers bad = Applicant(201 + k);
    bad[12] = badNumbers[k];
    plant(bad, Route::Folder, "new", "bad-number");
  }
  return fifty;
}

class InboxChain : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail = testing::Program("crashmail");
    binkd = testing::Program("binkd");
    if (crashmail.empty() || binkd.empty())
      GTEST_SKIP() << "crashmail or binkd is not installed (scripts/setup.sh)";
    const int hubPort = testing::FreePort();
    const int appPort = testing::FreePort();
    app = {folder / "app", "1:2/3", "1:2/1", appPort, hubPort};
    hub = {folder / "hub", "1:2/1", "1:2/3", hubPort, 0};
    app.Set();
    hub.Set();
    for (const char* sub : {"run", "saved", "web", "coordinator"}) fs::create_directories(folder / sub);
    testing::CopyDataFiles(folder / "run");
  }

  void Crashmail(const testing::System& system, const char* what) {
    EXPECT_EQ(testing::RunToEnd({crashmail.string(), "SETTINGS",
                                 (system / "crashmail.prefs").string(), what},
                                system / "crashmail.out"),
              0);
  }

  // Sends one application from the applicant's BBS into its tosser's netmail folder.
  void Send(Planted& planted) {
    if (planted.route == Route::Appgen) {
      testing::WriteFile(folder / "keys", testing::FormScriptWith(planted.answers));
      const auto run = testing::RunAppgenWith(
          folder / "run", {"--script", (folder / "keys").string(), "--netmail",
                           (app / "netmail").string(), "--coordinator", "1:2/1",
                           "--coordinator-name", "Munin", "--from", "1:2/3"});
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_NE(run.errors.find("appgen: sent "), std::string::npos) << run.errors;
      return;
    }
    // The door's delivery, as the door makes it for a caller, from the hub's address.
    NetmailPlan plan;
    plan.folder = app / "netmail";
    plan.coordinator = {1, 2, 1, 0, ""};
    plan.coordinatorName = "Munin";
    plan.from = FtnAddress{1, 2, 3, 0, ""};
    plan.programId = "appgen 9.9";
    const std::string saved = testing::SavedApplication(planted.answers);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < saved.size();) {
      const std::size_t end = saved.find("\r\n", at);
      lines.push_back(saved.substr(at, end - at));
      at = end + 2;
    }
    const auto outcome = DeliverApplication(plan, "door.app", lines, DoorCaller{"Door Caller", "Crow", 4});
    EXPECT_TRUE(outcome.sent) << outcome.summary;
  }

  // Saves one in a folder as the program names it, an earlier one of the same number kept
  // as a numbered backup; each a second later than the one before.
  void Save(Planted& planted, const fs::path& where, fs::file_time_type when) {
    const std::string name = ApplicationFileName(Cp437Answers(planted.answers)[12]);
    fs::path path = where / name;
    for (int backup = 1; fs::exists(path); ++backup) {
      const fs::path kept = where / (name + ".~" + std::to_string(backup) + "~");
      if (!fs::exists(kept)) {
        fs::rename(path, kept);
        break;
      }
    }
    testing::WriteFile(path, testing::SavedApplication(planted.answers));
    fs::last_write_time(path, when);
    planted.fileName = name;
  }

  static ApplicationAnswers Cp437Answers(const Answers& utf8) { return testing::Cp437Answers(utf8); }

  testing::TempFolder folder;
  testing::System app;
  testing::System hub;
  fs::path crashmail;
  fs::path binkd;
};

TEST_F(InboxChain, FiftyArriveOnceMarkedAsPlantedAndTheReplyGoesBack) {
  std::vector<Planted> fifty = TheFifty();
  ASSERT_EQ(fifty.size(), 49u);  // and the one that is not an application, below
  // The road over the network: the applicant's tosser, both mailers, the hub's tosser.
  for (Planted& planted : fifty) {
    if (planted.route == Route::Appgen || planted.route == Route::Door) Send(planted);
  }
  // One MSGID with bytes over 7Fh, as some editors write them: the reply must repeat it
  // byte for byte.
  for (const auto& entry : fs::directory_iterator(app / "netmail")) {
    std::string bytes = testing::ReadFile(entry.path());
    if (bytes.find("Sysop3") == std::string::npos) continue;  // the only 3 sent by netmail
    const std::size_t start = bytes.find("\x01MSGID: ") + 8;
    bytes.replace(start, bytes.find('\r', start) - start, kHighMsgid);
    testing::WriteFile(entry.path(), bytes);
  }
  Crashmail(app, "SCAN");
  testing::Call(binkd, hub, app);
  Crashmail(hub, "TOSS");
  auto when = fs::file_time_type::clock::now() - 1h;
  for (Planted& planted : fifty) {
    if (planted.route == Route::Folder || planted.route == Route::Web) {
      Save(planted, folder / (planted.route == Route::Web ? "web" : "saved"), when += 1s);
    }
  }
  testing::WriteFile(folder / "saved/555-9999.000",
                     "Dear coordinator,\r\nmy application follows by mail.\r\n");
  fs::last_write_time(folder / "saved/555-9999.000", when += 1s);

  const fs::path coordinator = folder / "coordinator";
  testing::WriteFile(coordinator / "nodelist.txt",
                     ";A CorvoNet nodelist for the test\r\n"
                     "Zone,1,Zone_One,Here,Zed,1-1-1-1,9600\r\n"
                     "Host,2,Net_Two,Chicago_IL,Munin,1-312-555-0001,9600,CM\r\n"
                     ",1,Hub,Chicago_IL,Munin,1-312-555-0002,9600,CM,IBN\r\n"
                     ",3,Applicants_BBS,Chicago_IL,Sysop,1-312-555-0003,9600\r\n"
                     ",7,Other,Evanston_IL,Other_Sysop,1-312-555-0007,9600\r\n");
  testing::WriteFile(coordinator / "inbox.cfg",
                     "coordinator 1:2/1\ncoordinator-name Munin\n"
                     "netmail " + (hub / "netmail").string() + "\n"
                     "source " + (hub / "netmail").string() + "\n"
                     "source " + (folder / "saved").string() + "\n"
                     "web-inbox " + (folder / "web").string() + "\n"
                     "nodelist nodelist.txt\nnet 2\n");

  const auto scan = RunProgram(coordinator, {"scan"});
  ASSERT_EQ(scan.exitCode, 0) << scan.errors;
  EXPECT_EQ(scan.out, "Took in 49 applications and 1 text that is not an application.\n")
      << scan.errors << testing::ReadFile(hub / "crashmail.log");
  const auto again = RunProgram(coordinator, {"scan"});
  EXPECT_EQ(again.out, "Took in 0 applications.\n") << again.errors;

  const auto csv = RunProgram(coordinator, {"list", "--csv"});
  ASSERT_EQ(csv.exitCode, 0) << csv.errors;
  testing::WriteFile(folder / "list.csv", csv.out);
  const auto records = ReadByPythonsCsv(folder / "list.csv");
  ASSERT_EQ(records.size(), 50u);
  std::map<std::string, const std::map<std::string, std::string>*> byHandle;
  for (const auto& record : records) byHandle[record.at("handle")] = &record;
  const auto idOf = [&](const std::string& handle) {
    return byHandle.count(handle) ? byHandle[handle]->at("id") : "?";
  };
  const std::map<Route, std::string> came = {{Route::Appgen, "netmail from 1:2/3"},
                                             {Route::Door, "door at 1:2/3 (caller Crow)"},
                                             {Route::Folder, "file"},
                                             {Route::Web, "web"}};
  for (const Planted& planted : fifty) {
    SCOPED_TRACE(planted.answers[0]);
    ASSERT_TRUE(byHandle.count(planted.answers[0]));
    const auto& record = *byHandle[planted.answers[0]];
    for (std::size_t k = 0; k < kQuestionCount; ++k)
      EXPECT_EQ(record.at(kAnswerColumns[k]), planted.answers[k]) << kAnswerColumns[k];
    std::string state = planted.state;
    if (const std::size_t of = state.find(" of "); of != std::string::npos)
      state = state.substr(0, of + 4) + idOf(state.substr(of + 4));
    if (const std::size_t by = state.find(" by "); by != std::string::npos)
      state = state.substr(0, by + 4) + idOf(state.substr(by + 4));
    EXPECT_EQ(record.at("state"), state);
    EXPECT_EQ(record.at("checks"), planted.checks);
    EXPECT_EQ(record.at("source"), came.at(planted.route));
  }
  const auto& letter = *byHandle[""];
  EXPECT_EQ(letter.at("state"), "not an application");
  EXPECT_EQ(letter.at("fault"), "It has 2 lines, not 41.");
  EXPECT_NE(byHandle["Sysop4"]->at("fault"), "x") << "the door's caller line is not an answer";
  EXPECT_EQ(byHandle["Sysop0"]->at("bbs_name"), "The Crow's Nest, \"best\" of Chicago");

  // The list at a terminal's widths: a line each, none wider than the terminal.
  for (const std::size_t width : {80u, 132u}) {
    const auto table = RunProgram(coordinator, {"list", "--width", std::to_string(width)});
    std::size_t lines = 0;
    std::string_view rest = table.out;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::size_t columns = 0;
      for (const char c : rest.substr(0, end)) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(columns, width);
      ++lines;
      rest.remove_prefix(end + 1);
    }
    EXPECT_EQ(lines, 51u) << table.out;
  }
  EXPECT_EQ(RunProgram(coordinator, {"list", "--state", "duplicate"}).out.find("Sysop10 "),
            std::string::npos) << "the filter keeps only duplicates";

  // The nodelist line: the next free number in net 2 after 1, 3 and 7.
  const std::string answered = idOf("Sysop3");
  const auto line = RunProgram(coordinator, {"nodelist", answered});
  ASSERT_EQ(line.exitCode, 0) << line.errors;
  EXPECT_EQ(line.out, ",8,BBS_number_3,Town3_IL,Applicant_3,1-312-555-1003,9600,V32B,IBN\n");
  std::string problem;
  EXPECT_TRUE(ParseNodelistLine(line.out.substr(0, line.out.size() - 1), problem)) << problem;

  // The acceptance goes back over the network to the node the application came from.
  const auto reply = RunProgram(coordinator, {"reply", answered, "--accept"});
  ASSERT_EQ(reply.exitCode, 0) << reply.errors;
  EXPECT_NE(reply.out.find("wrote the reply to Applicant 3 at 1:2/3 as netmail message"),
            std::string::npos) << reply.out;
  Crashmail(hub, "SCAN");
  testing::Call(binkd, hub, app, {"-P", "1:2/1@fidonet"});
  Crashmail(app, "TOSS");
  std::string arrived;
  for (const auto& entry : fs::directory_iterator(app / "netmail")) {
    const std::string bytes = testing::ReadFile(entry.path());
    if (bytes.find("\x01REPLY:") != std::string::npos) arrived = bytes;
  }
  ASSERT_FALSE(arrived.empty()) << testing::ReadFile(app / "crashmail.log")
                                << testing::ReadFile(app / "binkd.log");
  const auto message = ReadStoredMessage(arrived, problem);
  ASSERT_TRUE(message) << problem;
  EXPECT_EQ(message->toName, "Applicant 3");
  EXPECT_EQ(message->fromName, "Munin");
  EXPECT_EQ(FindKludge(message->text, "REPLY"), kHighMsgid);
  EXPECT_EQ(byHandle["Sysop3"]->at("msgid"), "1:2/3 \xC3\xA4\xC3\xB6\xC3\xBC" "0badcafe");
  EXPECT_NE(message->text.find("Your node number: 1:2/8\r"), std::string::npos) << message->text;
  EXPECT_NE(message->text.find(line.out.substr(0, line.out.size() - 1) + "\r"), std::string::npos);
  EXPECT_NE(RunProgram(coordinator, {"list", "--state", "answered", "--csv"}).out.find(",Sysop3,"),
            std::string::npos);
  EXPECT_NE(RunProgram(coordinator, {"list", "--csv"}).out.find(",answered (accepted),1:2/8,"),
            std::string::npos);
  EXPECT_EQ(RunProgram(coordinator, {"scan"}).out, "Took in 0 applications.\n");
}

TEST(InboxFigures, TenThousandApplicationsScannedAndListed) {
  testing::TempFolder folder;
  fs::create_directories(folder / "saved");
  for (int k = 0; k < 10000; ++k) {
    Answers answers = Applicant(k);
    char number[32];
    std::snprintf(number, sizeof number, "%03d-555-%04d", 200 + k / 10000, k % 10000);
    answers[12] = number;
    testing::WriteFile(folder / "saved" / ApplicationFileName(answers[12]),
                       testing::SavedApplication(answers));
  }
  const auto scan = RunProgram(folder.path(), {"scan", "saved"});
  ASSERT_EQ(scan.exitCode, 0) << scan.errors;
  EXPECT_EQ(scan.out, "Took in 10000 applications.\n");
  const auto rescan = RunProgram(folder.path(), {"scan", "saved"});
  const auto list = RunProgram(folder.path(), {"list", "--width", "132"});
  const auto csv = RunProgram(folder.path(), {"list", "--csv"});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 10001);
  {
    Store store((folder / "inbox.db").string(), Access::ReadWrite);
    Transaction transaction(store.Db());
    for (int k = 1; k <= 10000; k += 10) store.SetDecision(k, k % 20 == 1 ? "accepted" : "declined", "", "");
    transaction.Commit();
  }
  const auto rebuild = RunProgram(folder.path(), {"scan", "--rebuild", "saved"});
  EXPECT_EQ(rebuild.out, "Took in 10000 applications.\n");
  const auto accepted = RunProgram(folder.path(), {"list", "--state", "accepted", "--csv"}).out;
  EXPECT_EQ(std::count(accepted.begin(), accepted.end(), '\n'), 501) << "every decision kept";
  std::cout << "10,000 applications: scan " << scan.milliseconds << " ms (" << scan.cpuMilliseconds
            << " ms of processor time, " << scan.peakKiB << " KiB at most), scan again "
            << rescan.milliseconds << " ms, list " << list.milliseconds << " ms ("
            << list.cpuMilliseconds << " ms, " << list.peakKiB << " KiB), list --csv "
            << csv.milliseconds << " ms, scan --rebuild with 1,000 decisions " << rebuild.milliseconds
            << " ms (" << rebuild.cpuMilliseconds << " ms, " << rebuild.peakKiB << " KiB)\n";
  // Far more than it takes, in processor time so that a loaded machine does not fail it:
  // a slip into seconds is what this catches.
  EXPECT_LT(scan.cpuMilliseconds, 10000);
  EXPECT_LT(list.cpuMilliseconds, 10000);
  EXPECT_LT(rebuild.cpuMilliseconds, 10000);
}

}  // namespace
}  // namespace appgen::inbox
