/*
 * Reads the netmail settings. The file is found among the data files and read with a size bound,
 * then split into numbered lines of a key and a trimmed value. Each line must set either the
 * coordinator's address or its name, and each of these only once. Any problem throws SettingsError
 * naming the line, and then the file as well; a read that yields no text gives the default
 * settings.
 */
#include "netmail/settings.h"

#include "files/bounded_read.h"
#include "files/data_lookup.h"

namespace appgen {

namespace {

constexpr std::size_t kMostSettingsSize = 64 * 1024;

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "a name cannot be empty";
  if (name.size() > kMostNameLength) return "a name has at most 35 characters";
  for (const char c : name) {
    // Bytes above 0x7E are refused whether char is signed (they read as negative) or not.
    if (c < 0x20 || c > 0x7E) return "a name may hold only printable ASCII characters";
  }
  return {};
}

std::vector<SettingLine> SettingLines(std::string_view text) {
  std::vector<SettingLine> settings;
  // An editor saving UTF-8 may put a byte order mark first: it is no part of line 1.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  while (!text.empty()) {
    // Every line counts, blank and comment lines too, so a reported number is the file's own line
    // number.
    ++number;
    const std::size_t end = text.find('\n');
    // Trimming drops a trailing CR, so CRLF files read the same; e.g. "coordinator  2:5020/1\r"
    // splits at the first blank into key "coordinator" and value "2:5020/1".
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    // A key with no blank after it gets an empty value.
    const std::size_t gap = line.find_first_of(" \t");
    settings.push_back({number, line.substr(0, gap),
                        gap == std::string_view::npos ? "" : Trimmed(line.substr(gap))});
  }
  return settings;
}

bool ReadCoordinatorSetting(const SettingLine& setting, std::optional<FtnAddress>& coordinator,
                            std::optional<std::string>& name) {
  const auto fail = [&](const std::string& what) {
    throw SettingsError("line " + std::to_string(setting.number) + ": " + what);
  };
  if (setting.key == "coordinator") {
    // A value already in the optional means the key came earlier in the file.
    if (coordinator) fail("'coordinator' is set twice");
    std::string problem;
    coordinator = ParseFtnAddress(setting.value, problem);
    if (!coordinator) fail("the coordinator's address: " + problem);
    return true;
  }
  if (setting.key == "coordinator-name") {
    if (name) fail("'coordinator-name' is set twice");
    if (const std::string problem = NameProblem(setting.value); !problem.empty())
      fail("the coordinator's name: " + problem);
    name = std::string(setting.value);
    return true;
  }
  return false;
}

NetmailSettings ParseNetmailSettings(std::string_view text) {
  NetmailSettings settings;
  for (const SettingLine& setting : SettingLines(text)) {
    if (!ReadCoordinatorSetting(setting, settings.coordinator, settings.coordinatorName)) {
      throw SettingsError("line " + std::to_string(setting.number) +
                          ": unknown setting (coordinator and coordinator-name are known)");
    }
  }
  return settings;
}

std::optional<std::string> ReadSettingsFile(const std::string& path) {
  try {
    return ReadBoundedFile(path, kMostSettingsSize);
  } catch (const BoundedReadError& error) {
    // Rewrapped so that callers of the settings code catch only SettingsError.
    throw SettingsError(error.what());
  }
}

NetmailSettings LoadNetmailSettings() {
  const std::string path = FindDataFile(std::string(kNetmailSettingsFile));
  const std::optional<std::string> text = ReadSettingsFile(path);
  if (!text) return {};
  try {
    return ParseNetmailSettings(*text);
  } catch (const SettingsError& error) {
    throw SettingsError(path + ", " + error.what());
  }
}

}  // namespace appgen
