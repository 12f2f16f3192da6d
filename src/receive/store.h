#pragma once
// The hub's store: the folder (the configuration's `inbox`) where the receiver keeps the
// applications it takes, stored by the program's own never-overwrite rules, and those not
// yet sent on marked as pending (a link to the stored file in the folder .appgen-pending),
// to be sent at the next request or by `--send-pending`. The store is the current folder
// while these run.

#include <string>
#include <string_view>
#include <vector>

#include "netmail/delivery.h"

namespace appgen {

inline constexpr std::string_view kPendingFolder = ".appgen-pending";

// Stores the application's text (41 lines, each ended CR LF, already read back) under the
// name made from its answer 13, written whole under a hidden name and moved in; an
// earlier file of the name is kept as a numbered backup. Then marks it pending. Returns
// the pending mark's name. Throws RunTimeError (with the DOS error number) when the
// store cannot take it.
struct Stored {
  std::string name;  // as it was stored
  std::string mark;  // its pending mark in kPendingFolder
};
Stored StoreApplication(std::string_view text, const std::string& name);

// One pending application's outcome.
struct PendingOutcome {
  std::string name;  // where it is in the store now
  DeliveryOutcome delivery;
};

// Sends the pending application marked `mark`; its mark goes once it is sent. Nothing
// (an empty name) when another process is sending it, or it is gone.
PendingOutcome SendPending(const NetmailPlan& plan, const std::string& mark);

// The pending marks, oldest first.
std::vector<std::string> PendingMarks();

}  // namespace appgen
