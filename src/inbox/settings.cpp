#include "inbox/settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "netmail/settings.h"

namespace appgen::inbox {

namespace {

constexpr std::size_t kMostSettingsSize = 64 * 1024;

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

InboxSettings ParseInboxSettings(std::string_view text) {
  InboxSettings settings;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& what) {
      throw InboxSettingsError("line " + std::to_string(number) + ": " + what);
    };
    const std::size_t gap = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, gap);
    const std::string value(gap == std::string_view::npos ? "" : Trimmed(line.substr(gap)));
    if (value.empty()) fail("'" + std::string(key) + "' has no value");
    const auto once = [&](std::string& field) {
      if (!field.empty()) fail("'" + std::string(key) + "' is set twice");
      field = value;
    };
    if (key == "coordinator") {
      if (settings.coordinator) fail("'coordinator' is set twice");
      std::string problem;
      settings.coordinator = ParseFtnAddress(value, problem);
      if (!settings.coordinator) fail("the coordinator's address: " + problem);
    } else if (key == "coordinator-name") {
      if (settings.coordinatorName) fail("'coordinator-name' is set twice");
      if (const std::string problem = NameProblem(value); !problem.empty())
        fail("the coordinator's name: " + problem);
      settings.coordinatorName = value;
    } else if (key == "netmail") {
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
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT && !required) return {};
    throw InboxSettingsError(file + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().size() > kMostSettingsSize)
    throw InboxSettingsError(file + ": longer than a settings file can be (64 KiB)");
  try {
    return ParseInboxSettings(text.str());
  } catch (const InboxSettingsError& error) {
    throw InboxSettingsError(file + ", " + error.what());
  }
}

}  // namespace appgen::inbox
