#include "inbox/settings.h"

#include <cerrno>
#include <cstring>

#include "netmail/settings.h"

namespace appgen::inbox {

InboxSettings ParseInboxSettings(std::string_view text) {
  InboxSettings settings;
  for (const SettingLine& setting : SettingLines(text)) {
    const auto fail = [&](const std::string& what) {
      throw InboxSettingsError("line " + std::to_string(setting.number) + ": " + what);
    };
    // The coordinator's two settings read as the other settings files read them.
    try {
      // The coordinator's lines are taken here, so they never reach the unknown-setting check
      // below; a SettingsError from them is thrown again as this file's error type.
      if (ReadCoordinatorSetting(setting, settings.coordinator, settings.coordinatorName)) continue;
    } catch (const SettingsError& error) {
      throw InboxSettingsError(error.what());
    }
    const std::string_view key = setting.key;
    const std::string value(setting.value);
    // Empty values are refused first, so a field that is still empty has never been set; once
    // relies on that to spot a second setting.
    if (value.empty()) fail("'" + std::string(key) + "' has no value");
    const auto once = [&](std::string& field) {
      if (!field.empty()) fail("'" + std::string(key) + "' is set twice");
      field = value;
    };
    if (key == "netmail") {
      once(settings.netmailFolder);
    } else if (key == "outbound") {
      once(settings.outboundFolder);
    } else if (key == "source") {
      settings.sources.push_back(value);
    } else if (key == "web-inbox") {
      settings.webInboxes.push_back(value);
    } else if (key == "nodelist") {
      once(settings.nodelist);
    } else if (key == "net") {
      if (settings.net) fail("'net' is set twice");
      // The length test keeps stoul from overflowing on a long string of digits; five digits can
      // still be out of range, so 99999 passes the first tests and fails the bound.
      if (value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) > 0xFFFF)
        fail("the net is a number from 0 to 65535");
      settings.net = static_cast<std::uint16_t>(std::stoul(value));
    } else if (key == "accept-text") {
      once(settings.acceptText);
    } else if (key == "decline-text") {
      once(settings.declineText);
    } else {
      fail("unknown setting '" + std::string(key) + "'");
    }
  }
  if (!settings.netmailFolder.empty() && !settings.outboundFolder.empty())
    throw InboxSettingsError("'netmail' and 'outbound' cannot both be set");
  return settings;
}

InboxSettings LoadInboxSettings(const std::string& file, bool required) {
  std::optional<std::string> text;
  try {
    text = ReadSettingsFile(file);
  } catch (const SettingsError& error) {
    throw InboxSettingsError(error.what());
  }
  if (!text) {
    if (!required) return {};
    throw InboxSettingsError(file + ": " + std::strerror(ENOENT));
  }
  try {
    return ParseInboxSettings(*text);
  } catch (const InboxSettingsError& error) {
    throw InboxSettingsError(file + ", " + error.what());
  }
}

}  // namespace appgen::inbox
