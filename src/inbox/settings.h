#pragma once
// The coordinator's settings for the inbox (inbox.cfg in the coordinator's folder, or
// --config FILE): one setting a line, "name value", blank lines and # comments ignored.
//
//   coordinator 93:100/2            the coordinator's own address: messages to it are
//   coordinator-name Munin          read, replies come from it
//   netmail /home/munin/ftn/netmail where replies are written (or: outbound DIR)
//   source /home/munin/ftn/netmail  a folder to scan, told apart by what it holds
//   web-inbox /srv/appgen/inbox     the web receiver's inbox
//   nodelist /home/munin/ftn/nodelist.365
//   net 100                         the net new nodes go to
//   accept-text /home/munin/accept.txt   a reply's text (UTF-8), instead of the default
//   decline-text /home/munin/decline.txt

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/address.h"

namespace appgen::inbox {

inline constexpr std::string_view kSettingsFile = "inbox.cfg";
inline constexpr std::string_view kDatabaseFile = "inbox.db";

struct InboxSettings {
  std::optional<FtnAddress> coordinator;
  std::optional<std::string> coordinatorName;
  std::string netmailFolder;
  std::string outboundFolder;
  std::vector<std::string> sources;
  std::vector<std::string> webInboxes;
  std::string nodelist;
  std::optional<std::uint16_t> net;
  std::string acceptText;
  std::string declineText;
};

// A mistake in the settings: its line and what is wrong.
class InboxSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the settings' text; throws InboxSettingsError.
InboxSettings ParseInboxSettings(std::string_view text);

// Reads `file`; no settings when it does not exist and `required` is false.
InboxSettings LoadInboxSettings(const std::string& file, bool required);

}  // namespace appgen::inbox
