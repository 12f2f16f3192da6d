// appgen-receive: the hub's receiver of applications sent from the web page, run by the
// web server as a CGI program once per request; and, with --send-pending, the sender of
// applications stored but not yet sent on (from cron); with --status, what the hub's
// sysop wants to know about them.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "netmail/settings.h"
#include "receive/collect.h"
#include "receive/journal.h"
#include "receive/receipts.h"
#include "receive/status.h"
#include "receive/store.h"
#include "receive/receive_config.h"
#include "receive/receiver.h"

namespace {

constexpr std::string_view kProgramId = "appgen-receive " APPGEN_VERSION;

constexpr const char* kUsage =
    "Usage: appgen-receive              (as a CGI program, run by the web server)\n"
    "       appgen-receive --send-pending\n"
    "       appgen-receive --collect-replies\n"
    "       appgen-receive --status [--json]\n"
    "       appgen-receive --help | --version\n"
    "\n"
    "Receives applications posted by appgen's web page, stores each in the inbox folder\n"
    "and sends it on to the network's coordinator as netmail. --send-pending sends the\n"
    "applications stored but not yet sent (for cron), then collects the coordinator's\n"
    "answers as --collect-replies does from the netmail folder, for the web page to show;\n"
    "--status lists the applications\n"
    "of the last days and where each stands, and where the store and the log are. The\n"
    "configuration is /etc/appgen/receive.cfg, or the file APPGEN_RECEIVE_CONFIG names;\n"
    "see appgen-receive(8).\n";

void WriteAll(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A page asking after its application by receipt. The log line names no receipt: it is
// the applicant's key to their answer.
int AnswerQuery(const appgen::CgiRequest& request, const appgen::ReceiveConfig& config, std::time_t now) {
  using namespace appgen;
  Answer answer;
  if (::chdir(config.inbox.c_str()) != 0) {
    answer = {503, "The application's state cannot be looked up now; please try again later.", {}};
  } else {
    answer = AnswerReceiptQuery(
        request, std::string(kReceiptMissesFile),
        [](std::string_view receipt) -> std::optional<ReceiptState> {
          const std::vector<JournalRecord> records = ReadJournalFile(std::string(kJournalFile));
          if (const JournalRecord* record = RecordOfReceipt(records, receipt)) return StateOfRecord(*record);
          return std::nullopt;
        },
        now);
  }
  WriteAll(CgiAnswer(answer, &config, request.origin));
  const std::string what = answer.status == 200 ? "asked after an application by its receipt"
                                                 : "refused: " + answer.sentence;
  WriteReceiveLog(&config, ReceiveLogLine(now, request.remoteAddress, answer.status, "", what));
  return 0;
}

// The configuration, with the store as the current folder, for the commands run from
// cron or by the sysop; nothing (the reason on standard error) when either cannot be had.
std::optional<appgen::ReceiveConfig> EnterStore() {
  using namespace appgen;
  ReceiveConfig config;
  try {
    config = LoadReceiveConfig();
  } catch (const SettingsError& error) {
    std::cerr << "appgen-receive: the configuration " << error.what() << '\n';
    return std::nullopt;
  }
  if (::chdir(config.inbox.c_str()) != 0) {
    std::cerr << "appgen-receive: cannot enter the inbox " << config.inbox.string() << '\n';
    return std::nullopt;
  }
  return config;
}

// Collects the coordinator's answers from the netmail folder into the journal, a line for
// each to standard output and the log; false when the folder or the journal cannot be used.
bool CollectAnswers(const appgen::ReceiveConfig& config, const appgen::Journal& journal) {
  using namespace appgen;
  try {
    const FtnAddress hub = config.netmail.from.value_or(FtnAddress{});
    for (const Collected& collected : CollectReplies(journal, config.netmail.netmailFolder, hub, std::time(nullptr))) {
      const std::string line = ReceiveLogLine(std::time(nullptr), "-", 0, collected.name, collected.summary);
      WriteReceiveLog(&config, line);
      std::cout << line;
    }
  } catch (const std::exception& error) {
    std::cerr << "appgen-receive: the answers cannot be collected: " << error.what() << '\n';
    return false;
  }
  return true;
}

// --collect-replies: 0, 1 when the answers cannot be collected, 2 when the configuration
// or the store cannot be used.
int CollectAllAnswers() {
  using namespace appgen;
  const std::optional<ReceiveConfig> entered = EnterStore();
  if (!entered) return 2;
  const ReceiveConfig& config = *entered;
  if (config.netmail.netmailFolder.empty()) {
    std::cerr << "appgen-receive: the answers come to the netmail folder, and the configuration names "
                 "only an outbound\n";
    return 1;
  }
  try {
    const Journal journal{std::string(kJournalFile)};
    return CollectAnswers(config, journal) ? 0 : 1;
  } catch (const std::system_error& error) {
    std::cerr << "appgen-receive: " << error.what() << '\n';
    return 2;
  }
}

// One request, as the web server hands it over.
int ServeRequest() {
  using namespace appgen;
  const CgiRequest request = CgiRequestFromEnvironment();
  const std::time_t now = std::time(nullptr);
  ReceiveConfig config;
  try {
    config = LoadReceiveConfig();
  } catch (const SettingsError& error) {
    WriteReceiveLog(nullptr, ReceiveLogLine(now, request.remoteAddress, 500, "",
                                            std::string("the configuration ") + error.what()));
    WriteAll(CgiAnswer({500, "The receiver is not set up; please tell the hub's sysop.", {}}, nullptr,
                       request.origin));
    return 0;
  }
  if (request.method == "GET") return AnswerQuery(request, config, now);
  Handled handled;
  if (::chdir(config.inbox.c_str()) != 0) {
    handled.answer = {503, "The application cannot be stored now; please try again later.", {}};
    handled.netmail = "the inbox " + config.inbox.string() + " cannot be entered";
  } else {
    handled = HandleRequest(request, config, STDIN_FILENO, std::string(kProgramId));
  }
  // The client may have gone: the answer is written if it can be, the log line always.
  WriteAll(CgiAnswer(handled.answer, &config, request.origin));
  std::string what = handled.netmail;
  if (handled.answer.status == 200) what = "arrived before: " + what;
  else if (handled.answer.status != 201) what = "refused: " + handled.answer.sentence + (what.empty() ? "" : " " + what);
  else what = "netmail: " + what;
  WriteReceiveLog(&config, ReceiveLogLine(now, request.remoteAddress, handled.answer.status,
                                          handled.stored, what));
  for (const std::string& earlier : handled.pending)
    WriteReceiveLog(&config, ReceiveLogLine(now, "-", 0, "", "pending netmail: " + earlier));
  return 0;
}

// Sends what is pending; 0 when nothing is left, 1 when some could not be sent.
int SendAllPending() {
  using namespace appgen;
  const std::optional<ReceiveConfig> entered = EnterStore();
  if (!entered) return 2;
  const ReceiveConfig& config = *entered;
  std::string problem;
  const auto plan = ReceiverNetmailPlan(config, std::string(kProgramId), problem);
  if (!plan) {
    std::cerr << "appgen-receive: nothing sent: " << problem << '\n';
    return 1;
  }
  int status = 0;
  try {
    const Journal journal{std::string(kJournalFile)};
    const SendRound round = SendPending(journal, *plan);
    for (const SendOutcome& outcome : round.outcomes) {
      const std::string line = ReceiveLogLine(std::time(nullptr), "-", 0, outcome.name,
                                              "pending netmail: " + outcome.summary);
      WriteReceiveLog(&config, line);
      std::cout << line;
      if (!outcome.sent && !outcome.name.empty()) status = 1;
    }
    if (!config.netmail.netmailFolder.empty() && !CollectAnswers(config, journal)) status = 1;
  } catch (const std::system_error& error) {
    std::cerr << "appgen-receive: " << error.what() << '\n';
    return 1;
  }
  return status;
}

// Prints the status of the last days; 0, or 2 when the configuration or the journal
// cannot be read.
int ShowStatus(bool json) {
  using namespace appgen;
  constexpr int kDays = 7;
  ReceiveConfig config;
  try {
    config = LoadReceiveConfig();
    const HubStatus status = ReadHubStatus(config, std::time(nullptr), kDays);
    std::cout << (json ? StatusJson(config, status) : StatusText(config, status));
  } catch (const SettingsError& error) {
    std::cerr << "appgen-receive: the configuration " << error.what() << '\n';
    return 2;
  } catch (const std::system_error& error) {
    std::cerr << "appgen-receive: " << error.what() << " (run it as the web server's user, with sudo, or as a "
                 "member of the store's group)\n";
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that went away closes the answer's pipe: the write fails, and the log line
  // and whatever is pending are still done.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string_view option = argc > 1 ? argv[1] : "";
  const std::string_view second = argc > 2 ? argv[2] : "";
  if (argc > 3 || (argc == 3 && !(option == "--status" && second == "--json"))) {
    std::cerr << kUsage;
    return 2;
  }
  if (option == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (option == "--version") {
    std::cout << kProgramId << '\n';
    return 0;
  }
  if (option == "--send-pending") return SendAllPending();
  if (option == "--collect-replies") return CollectAllAnswers();
  if (option == "--status") return ShowStatus(second == "--json");
  if (!option.empty() || std::getenv("GATEWAY_INTERFACE") == nullptr) {
    std::cerr << kUsage;
    return 2;
  }
  return ServeRequest();
}
