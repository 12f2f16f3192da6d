/*
 * Turns the receiver's configuration text into a ReceiveConfig. SettingLines splits the text into
 * numbered key/value lines. Each key is checked for repeats, handed first to
 * ReadCoordinatorSetting, then matched against the known keys, with a small per-line helper
 * parsing an absolute path, a bounded number or an FTN address. After the last line, the whole is
 * checked for an inbox, exactly one of netmail or outbound, and a from address. LoadReceiveConfig
 * reads the file ReceiveConfigPath names and puts that path in front of any SettingsError, so
 * messages read "path, line N: ...".
 */
#include "receive/receive_config.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <set>

#include "netmail/settings.h"

namespace appgen {

namespace {

// Bounds that number() enforces: max-bytes from 4 KiB to 1 MiB, per-hour from 0 to 100000,
// read-timeout from 1 to 3600 seconds.
constexpr std::size_t kLeastBodyLimit = 4 * 1024;
constexpr std::size_t kMostBodyLimit = 1024 * 1024;
constexpr int kMostPerHour = 100000;
constexpr int kMostReadSeconds = 3600;

// from_chars must consume every character, so "12x", an empty value or a leading '+' give nothing;
// "-5" parses and is left to the caller's range check.
std::optional<long> Number(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ReceiveConfig ParseReceiveConfig(std::string_view text) {
  ReceiveConfig config;
  // Keys met so far, with a transparent comparator; allow-origin is never added here, so several
  // origins may be listed.
  std::set<std::string, std::less<>> seen;
  for (const SettingLine& setting : SettingLines(text)) {
    const auto fail = [&](const std::string& what) {
      throw SettingsError("line " + std::to_string(setting.number) + ": " + what);
    };
    const std::string key(setting.key);
    const std::string_view value = setting.value;
    if (key != "allow-origin" && !seen.insert(key).second) fail("'" + key + "' is set twice");
    const auto path = [&] {
      // Normalised only lexically, so "/var//lib/./x" becomes "/var/lib/x"; nothing on disk is
      // looked at.
      if (value.empty() || value.front() != '/') fail("'" + key + "' needs an absolute path");
      return std::filesystem::path(value).lexically_normal();
    };
    const auto number = [&](long least, long most) {
      const auto parsed = Number(value);
      // E.g. max-bytes 2048 is below the least and fails with "needs a number from 4096 to
      // 1048576".
      if (!parsed || *parsed < least || *parsed > most)
        fail("'" + key + "' needs a number from " + std::to_string(least) + " to " + std::to_string(most));
      return *parsed;
    };
    const auto address = [&] {
      std::string problem;
      auto parsed = ParseFtnAddress(value, problem);
      if (!parsed) fail("'" + key + "': " + problem);
      return *parsed;
    };
    // Coordinator keys are taken here and skip the chain below; they have already been counted for
    // repeats above.
    if (ReadCoordinatorSetting(setting, config.netmail.coordinator, config.netmail.coordinatorName)) continue;
    if (key == "inbox") {
      config.inbox = path();
    } else if (key == "netmail") {
      config.netmail.netmailFolder = path().string();
    } else if (key == "outbound") {
      config.netmail.outboundFolder = path().string();
    } else if (key == "from") {
      config.netmail.from = address();
    } else if (key == "attach") {
      if (value != "yes" && value != "no") fail("'attach' is yes or no");
      config.netmail.attach = value == "yes";
    } else if (key == "allow-origin") {
      // An origin is scheme://host[:port], as a browser sends it; or * for any page.
      if (value != "*" && (value.find("://") == std::string_view::npos ||
                           value.find_first_of(" \t/", value.find("://") + 3) != std::string_view::npos))
        fail("'allow-origin' takes an origin such as https://www.example.net, or *");
      config.allowOrigins.emplace_back(value);
    } else if (key == "max-bytes") {
      // number() has already bounded the value, so these casts cannot narrow it.
      config.maxBytes = static_cast<std::size_t>(number(kLeastBodyLimit, kMostBodyLimit));
    } else if (key == "per-hour") {
      config.perHour = static_cast<int>(number(0, kMostPerHour));
    } else if (key == "log") {
      config.log = path();
    } else if (key == "read-timeout") {
      config.readTimeout = std::chrono::seconds(number(1, kMostReadSeconds));
    } else {
      fail("unknown key '" + key +
           "' (inbox, netmail, outbound, coordinator, coordinator-name, from, attach, "
           "allow-origin, max-bytes, per-hour, log and read-timeout are known)");
    }
  }
  // Checks across keys run only after every line, so keys may come in any order.
  if (config.inbox.empty()) throw SettingsError("no inbox: name the folder applications are stored in");
  if (!config.netmail.Wanted())
    throw SettingsError("no netmail or outbound: name the tosser's netmail folder or the mailer's outbound");
  if (!config.netmail.netmailFolder.empty() && !config.netmail.outboundFolder.empty())
    throw SettingsError("netmail and outbound cannot both be set");
  // A visitor's answer 10 is not proof of anything: the message comes from the hub.
  if (!config.netmail.from) throw SettingsError("no from: give the hub's own address");
  return config;
}

std::string ReceiveConfigPath() {
  // An empty APPGEN_RECEIVE_CONFIG counts as unset, and the default path is used.
  const char* named = std::getenv(std::string(kReceiveConfigVariable).c_str());
  return named && *named ? std::string(named) : std::string(kReceiveConfigFile);
}

ReceiveConfig LoadReceiveConfig() {
  const std::string path = ReceiveConfigPath();
  const std::optional<std::string> text = ReadSettingsFile(path);
  // When ReadSettingsFile gives no text, this is reported as a missing file.
  if (!text) throw SettingsError(path + ": there is no such file");
  try {
    return ParseReceiveConfig(*text);
  } catch (const SettingsError& error) {
    throw SettingsError(path + ", " + error.what());
  }
}

}  // namespace appgen
