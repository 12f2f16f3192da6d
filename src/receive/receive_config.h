#pragma once
// The receiver's configuration: /etc/appgen/receive.cfg, or the file the environment
// variable APPGEN_RECEIVE_CONFIG names (the web server sets it), written as netmail.cfg
// is ("key value" lines, # comments).
//
//   inbox /var/lib/appgen/inbox
//   netmail /var/spool/ftn/netmail
//   from 93:100/1
//   allow-origin https://www.example.net

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/delivery.h"

namespace appgen {

inline constexpr std::string_view kReceiveConfigFile = "/etc/appgen/receive.cfg";
inline constexpr std::string_view kReceiveConfigVariable = "APPGEN_RECEIVE_CONFIG";

struct ReceiveConfig {
  std::filesystem::path inbox;   // inbox: where applications are stored
  NetmailRequest netmail;        // netmail or outbound, coordinator, coordinator-name, from
  std::vector<std::string> allowOrigins;  // allow-origin: pages on other origins ("*": any)
  std::size_t maxBytes = 16 * 1024;       // max-bytes: the largest request body
  int perHour = 10;                       // per-hour: applications a sender address may send
                                          // in an hour (0: no limit)
  std::filesystem::path log;              // log: one line per request (else standard error)
  std::chrono::seconds readTimeout{30};   // read-timeout: for the request's body to arrive
};

// Parses the configuration; throws SettingsError (with the line number) for an unknown
// key, a repeated one, a value that does not parse, a relative path, or a missing inbox,
// netmail folder or outbound, or sender address.
ReceiveConfig ParseReceiveConfig(std::string_view text);

// The configuration file's path: APPGEN_RECEIVE_CONFIG where it is set, else the default.
std::string ReceiveConfigPath();

// Reads and parses the file at ReceiveConfigPath(); throws SettingsError naming it.
ReceiveConfig LoadReceiveConfig();

}  // namespace appgen
