// appgen-receive: the hub's receiver of applications sent from the web page, run by the
// web server as a CGI program once per request; and, with --send-pending, the sender of
// applications stored but not yet sent on (from cron).

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>

#include "netmail/settings.h"
#include "receive/store.h"
#include "receive/receive_config.h"
#include "receive/receiver.h"

namespace {

constexpr std::string_view kProgramId = "appgen-receive " APPGEN_VERSION;

constexpr const char* kUsage =
    "Usage: appgen-receive              (as a CGI program, run by the web server)\n"
    "       appgen-receive --send-pending\n"
    "       appgen-receive --help | --version\n"
    "\n"
    "Receives applications posted by appgen's web page, stores each in the inbox folder\n"
    "and sends it on to the network's coordinator as netmail. --send-pending sends the\n"
    "applications stored but not yet sent (for cron). The configuration is\n"
    "/etc/appgen/receive.cfg, or the file APPGEN_RECEIVE_CONFIG names; see\n"
    "appgen-receive(8).\n";

void WriteAll(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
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
  Handled handled;
  if (::chdir(config.inbox.c_str()) != 0) {
    handled.answer = {503, "The application cannot be stored now; please try again later.", {}};
    handled.netmail = "the inbox " + config.inbox.string() + " cannot be entered";
  } else {
    handled = HandleRequest(request, config, STDIN_FILENO, std::string(kProgramId));
  }
  WriteAll(CgiAnswer(handled.answer, &config, request.origin));
  std::string what = handled.netmail;
  if (handled.answer.status != 201) what = "refused: " + handled.answer.sentence + (what.empty() ? "" : " " + what);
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
  ReceiveConfig config;
  try {
    config = LoadReceiveConfig();
  } catch (const SettingsError& error) {
    std::cerr << "appgen-receive: the configuration " << error.what() << '\n';
    return 2;
  }
  if (::chdir(config.inbox.c_str()) != 0) {
    std::cerr << "appgen-receive: cannot enter the inbox " << config.inbox.string() << '\n';
    return 2;
  }
  std::string problem;
  const auto plan = ReceiverNetmailPlan(config, std::string(kProgramId), problem);
  if (!plan) {
    std::cerr << "appgen-receive: nothing sent: " << problem << '\n';
    return 1;
  }
  int status = 0;
  for (const std::string& mark : PendingMarks()) {
    const PendingOutcome outcome = SendPending(*plan, mark);
    if (outcome.name.empty()) continue;
    const std::string line = ReceiveLogLine(std::time(nullptr), "-", 0, outcome.name,
                                            "pending netmail: " + outcome.delivery.summary);
    WriteReceiveLog(&config, line);
    std::cout << line;
    if (!outcome.delivery.sent) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  if (argc > 2) {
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
  if (!option.empty() || std::getenv("GATEWAY_INTERFACE") == nullptr) {
    std::cerr << kUsage;
    return 2;
  }
  return ServeRequest();
}
