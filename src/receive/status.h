#pragma once
// What the hub's sysop sees with `appgen-receive --status`: each application of the last
// days (stored when, from which address, where it stands), the hourly limit's table, and
// where the store, the netmail and the log are; as text, or as JSON for a script.

#include <ctime>
#include <string>
#include <vector>

#include "receive/journal.h"
#include "receive/receive_config.h"

namespace appgen {

struct HubStatus {
  std::vector<JournalRecord> records;  // stored since `since`, or not sent yet
  std::time_t since = 0;
  std::size_t rateEntries = 0;  // sends counted in the last hour
  bool rateReadable = true;
};

// The status from the configuration (its store as the journal's folder) at `now`, for
// the last `days` days. Throws std::system_error when the journal cannot be read.
HubStatus ReadHubStatus(const ReceiveConfig& config, std::time_t now, int days);

std::string StatusText(const ReceiveConfig& config, const HubStatus& status);
std::string StatusJson(const ReceiveConfig& config, const HubStatus& status);

}  // namespace appgen
