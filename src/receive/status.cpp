/*
 * Gathers and renders what the hub's sysop sees about its applications. ReadHubStatus reads the
 * journal and the hourly rate table from the configured inbox. It keeps each record stored since
 * the cut-off or still neither sent nor refused. StatusText and StatusJson then render the same
 * HubStatus together with the configuration's store, netmail and log locations. Journal strings
 * come from outside, so the text form passes them through Printable and the JSON form escapes
 * them.
 */
#include "receive/status.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "receive/rate_limit.h"

namespace appgen {

namespace {

std::string LocalTime(std::time_t when) {
  // A zero time means unset and shows as "-"; Utc has no such case, so a zero there renders as the
  // epoch.
  if (when == 0) return "-";
  std::tm local{};
  localtime_r(&when, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return text.data();
}

std::string Utc(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// Text from the journal (an address from outside, a sentence) as one printable line.
std::string Printable(const std::string& text) {
  std::string printable;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    printable += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  return printable;
}

std::string Json(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      quoted += escaped.data();
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

std::string NetmailWhere(const ReceiveConfig& config) {
  if (!config.netmail.outboundFolder.empty())
    return "the outbound " + config.netmail.outboundFolder;
  return "the netmail folder " + config.netmail.netmailFolder;
}

std::string LogWhere(const ReceiveConfig& config) {
  return config.log.empty() ? "the web server's error log" : config.log.string();
}

std::string StateText(const JournalRecord& record) {
  switch (record.state) {
    case ApplicationState::Sent:
      return "sent " + LocalTime(record.sentAt) + " with MSGID " + record.msgid;
    case ApplicationState::Refused:
      return "refused: " + record.why;
    case ApplicationState::Sending:
      return "being sent since " + LocalTime(record.changedAt) + " with MSGID " + record.msgid;
    case ApplicationState::Stored:
      return "stored, not yet pending (its request is at work, or ended before; the next sender "
             "settles it)";
    case ApplicationState::Pending:
      return "pending since " + LocalTime(record.storedAt) +
             (record.why.empty() ? "" : " (last try: " + record.why + ")");
  }
  // Reached only for a state value outside the five handled above.
  return {};
}

}  // namespace

HubStatus ReadHubStatus(const ReceiveConfig& config, std::time_t now, int days) {
  HubStatus status;
  // For example, days = 7 gives since = now - 604800.
  status.since = now - static_cast<std::time_t>(days) * 24 * 3600;
  for (JournalRecord& record : ReadJournalFile(config.inbox / std::string(kJournalFile))) {
    const bool unsent =
        record.state != ApplicationState::Sent && record.state != ApplicationState::Refused;
    // Unsent records are kept whatever their age, so a pending application from weeks ago still
    // appears.
    if (record.storedAt >= status.since || unsent) status.records.push_back(std::move(record));
  }
  std::ifstream rate(config.inbox / std::string(kRateFile));
  if (rate) {
    std::string line;
    while (std::getline(rate, line)) {
      long long when = 0;
      const std::size_t space = line.find(' ');
      // The time is the field after a line's first space; a line without a space or a number there
      // is skipped rather than failing the whole read.
      if (space == std::string::npos || std::sscanf(line.c_str() + space + 1, "%lld", &when) != 1)
        continue;
      if (when > now - kRateWindow) ++status.rateEntries;
    }
  } else {
    std::error_code error;
    // A missing table counts as readable with zero sends; only one that exists but cannot be
    // opened is reported as unreadable. If existence cannot be checked, exists returns false and
    // the table counts as readable.
    status.rateReadable = !std::filesystem::exists(config.inbox / std::string(kRateFile), error);
  }
  return status;
}

std::string StatusText(const ReceiveConfig& config, const HubStatus& status) {
  std::string text =
      "Store:   " + config.inbox.string() + " (its journal " + std::string(kJournalFile) + ")\n";
  text += "Netmail: " + NetmailWhere(config) + "\n";
  text += "Log:     " + LogWhere(config) + "\n";
  text += "Hourly limit: " +
          (config.perHour > 0 ? std::to_string(config.perHour) + " per address" : "none") +
          "; its table holds " +
          (status.rateReadable ? std::to_string(status.rateEntries) + " sends of the last hour"
                               : std::string("what only the web server's user may read")) +
          "\n";
  std::size_t unsent = 0;
  for (const JournalRecord& record : status.records)
    unsent += record.state != ApplicationState::Sent && record.state != ApplicationState::Refused;
  text += "Applications stored since " + LocalTime(status.since) +
          " or not sent yet: " + std::to_string(status.records.size()) + " (" +
          std::to_string(unsent) + " not sent)\n";
  for (const JournalRecord& record : status.records) {
    text += LocalTime(record.storedAt) + "  " + Printable(record.name) + "  from " +
            Printable(record.sender) + "  " + Printable(StateText(record)) + "\n";
  }
  return text;
}

std::string StatusJson(const ReceiveConfig& config, const HubStatus& status) {
  std::string json =
      "{\"store\":" + Json(config.inbox.string()) +
      ",\"journal\":" + Json((config.inbox / std::string(kJournalFile)).string()) +
      ",\"netmail\":" + Json(NetmailWhere(config)) + ",\"log\":" + Json(LogWhere(config)) +
      ",\"perHour\":" + std::to_string(config.perHour) + ",\"rateEntries\":" +
      (status.rateReadable ? std::to_string(status.rateEntries) : std::string("null")) +
      ",\"since\":" + Json(Utc(status.since)) + ",\"applications\":[";
  bool firstRecord = true;
  for (const JournalRecord& record : status.records) {
    // Writes a comma before every object but the first, keeping the array valid JSON.
    json += firstRecord ? "" : ",";
    firstRecord = false;
    json += "{\"name\":" + Json(record.name) + ",\"receipt\":" + Json(record.receipt) +
            ",\"from\":" + Json(record.sender) + ",\"stored\":" + Json(Utc(record.storedAt)) +
            ",\"state\":" + Json(std::string(StateName(record.state))) +
            ",\"changed\":" + Json(Utc(record.changedAt));
    // Optional fields are written only when set, and the sent time only for Sent records, so a
    // script must allow for their absence.
    if (!record.msgid.empty()) json += ",\"msgid\":" + Json(record.msgid);
    if (record.state == ApplicationState::Sent) json += ",\"sent\":" + Json(Utc(record.sentAt));
    if (!record.where.empty()) json += ",\"where\":" + Json(record.where);
    if (!record.why.empty()) json += ",\"why\":" + Json(record.why);
    json += "}";
  }
  return json + "]}\n";
}

}  // namespace appgen
