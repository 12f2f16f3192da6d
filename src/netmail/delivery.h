#pragma once
// Sending a saved application on to the network's coordinator as netmail, after the
// program has ended: a stored message in the tosser's netmail folder, or a Type 2+
// packet in the mailer's outbound. The saved file is only ever read (for a file
// attach, by the mailer); whatever fails, it stays as the program wrote it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/address.h"
#include "netmail/outbound.h"
#include "netmail/settings.h"

namespace appgen {

enum class NetmailRoute { Folder, Outbound };

// What the command line asked for; empty folders when no netmail was asked for.
struct NetmailRequest {
  std::string netmailFolder;                   // --netmail DIR
  std::string outboundFolder;                  // --outbound DIR
  std::optional<FtnAddress> coordinator;       // --coordinator ADDR
  std::optional<std::string> coordinatorName;  // --coordinator-name NAME
  std::optional<FtnAddress> from;              // --from ADDR
  bool attach = false;                         // --attach

  bool Wanted() const { return !netmailFolder.empty() || !outboundFolder.empty(); }
};

// Everything delivery needs, checked before the program starts.
struct NetmailPlan {
  NetmailRoute route = NetmailRoute::Folder;
  std::filesystem::path folder;  // absolute
  FtnAddress coordinator;
  std::string coordinatorName = "Coordinator";
  std::optional<FtnAddress> from;  // else the application's answer 10
  bool attach = false;
  std::string programId;  // for the PID kludge: "appgen 1.1.0"
  std::chrono::milliseconds busyWait{30000};
  // The MSGID's number chosen beforehand (the hub's receiver records it before it sends,
  // to know the message again after a kill); else the next from the folder's state file.
  std::optional<std::uint32_t> serial;
};

// The request with the settings' defaults under it, its folder checked (there, a folder,
// writable; for a file attach, a path a flow file carries, and through the netmail
// folder one short enough for the subject to name the attached copy). Nothing, with
// `problem` set to one sentence, when it cannot work.
std::optional<NetmailPlan> MakeNetmailPlan(const NetmailRequest& request,
                                           const NetmailSettings& settings,
                                           const std::string& programId, std::string& problem);

// A door's caller, named in the message's first lines and as its sender.
struct DoorCaller {
  std::string name;  // real name (the alias when the drop file has none)
  std::string alias;
  int node = 0;
};

struct DeliveryOutcome {
  bool sent = false;
  std::string summary;  // one sentence: what was sent where, or what failed and where
                        // the application is
};

// Sends the application saved as `savedName` (in the current folder) with these lines
// (41, code page 437, no line ends). With a caller, from the plan's own address (the
// hub's) with the caller named; else from --from or the application's answer 10. The
// MSGID's number comes from the state file in the plan's folder (kSerialFileName). A
// file attach sends a copy made from the lines (attach_spool.h), named as the saved
// file. While the node's busy lock is held by another, `stop` may end the wait at once.
DeliveryOutcome DeliverApplication(const NetmailPlan& plan, const std::string& savedName,
                                   const std::vector<std::string>& lines,
                                   const std::optional<DoorCaller>& caller = std::nullopt,
                                   const StopWaiting& stop = {});

// The application in a message's text as DeliverApplication writes it: past the kludges,
// a door's three lines when a door sent it, then the 41 lines, and nothing after them
// but empty lines (and the kludges tossers add on the way).
struct DeliveredText {
  std::vector<std::string> lines;  // the 41 lines as carried
  std::string caller;              // a door's "Caller: " line, when there is one
};

// Nothing, with `problem` set to one sentence, when the text is not laid out so. The
// lines themselves are the form's layout's to judge.
std::optional<DeliveredText> ReadDeliveredText(std::string_view text, std::string& problem);

}  // namespace appgen
