#pragma once
// The network's netmail defaults, from a small settings file shipped with the package
// (netmail.cfg, looked up as the data files are): one setting a line, "name value",
// blank lines and lines starting with # ignored.
//
//   coordinator 93:100/2
//   coordinator-name Munin

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/address.h"

namespace appgen {

inline constexpr std::string_view kNetmailSettingsFile = "netmail.cfg";

// The longest name a message header holds (36 bytes with the NUL).
inline constexpr std::size_t kMostNameLength = 35;

struct NetmailSettings {
  std::optional<FtnAddress> coordinator;
  std::optional<std::string> coordinatorName;
};

// A mistake in the settings, its line number in the message.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One setting of a settings file: "name value", the value with its outer blanks cut.
struct SettingLine {
  int number = 0;  // the line's number in the file, for messages
  std::string_view key;
  std::string_view value;
};

// The settings in `text`, in order; blank lines and lines starting with # left out. Other
// programs' settings files (the hub's receiver's) are written the same way.
std::vector<SettingLine> SettingLines(std::string_view text);

// The text of the settings file at `path` (64 KB at most); nothing when there is none.
// Throws SettingsError (naming the file) when it is there but cannot be read.
std::optional<std::string> ReadSettingsFile(const std::string& path);

// Reads a `coordinator` or `coordinator-name` setting into `coordinator` or `name`, the
// same for every settings file that has them; false when the setting is another one.
// Throws SettingsError ("line N: ...") for a repeat, a bad address or a name that does not
// fit a message header.
bool ReadCoordinatorSetting(const SettingLine& setting, std::optional<FtnAddress>& coordinator,
                            std::optional<std::string>& name);

// Parses the settings text; throws SettingsError for an unknown setting, a repeated
// one, a bad address or a name that does not fit a message header.
NetmailSettings ParseNetmailSettings(std::string_view text);

// A name fit for a message header: 1 to 35 printable ASCII characters. Empty when it
// is, else why not.
std::string NameProblem(std::string_view name);

// Reads the settings file found by the data file lookup (the current folder first, then
// the installed copy); no settings when neither has one. Throws SettingsError (naming
// the file) when it is there but cannot be read or parsed.
NetmailSettings LoadNetmailSettings();

}  // namespace appgen
