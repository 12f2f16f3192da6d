#include "netmail/settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "files/data_lookup.h"
#include "netmail/posix_file.h"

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
    if (c < 0x20 || c > 0x7E) return "a name may hold only printable ASCII characters";
  }
  return {};
}

NetmailSettings ParseNetmailSettings(std::string_view text) {
  NetmailSettings settings;
  // An editor saving UTF-8 may put a byte order mark first: it is no part of line 1.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& what) {
      throw SettingsError("line " + std::to_string(number) + ": " + what);
    };
    const std::size_t gap = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, gap);
    const std::string_view value = gap == std::string_view::npos ? "" : Trimmed(line.substr(gap));
    if (key == "coordinator") {
      if (settings.coordinator) fail("'coordinator' is set twice");
      std::string problem;
      settings.coordinator = ParseFtnAddress(value, problem);
      if (!settings.coordinator) fail("the coordinator's address: " + problem);
    } else if (key == "coordinator-name") {
      if (settings.coordinatorName) fail("'coordinator-name' is set twice");
      if (const std::string problem = NameProblem(value); !problem.empty()) {
        fail("the coordinator's name: " + problem);
      }
      settings.coordinatorName = std::string(value);
    } else {
      fail("unknown setting (coordinator and coordinator-name are known)");
    }
  }
  return settings;
}

NetmailSettings LoadNetmailSettings() {
  const std::string path = FindDataFile(std::string(kNetmailSettingsFile));
  // The open never waits: a FIFO or a device in the file's place would hold the
  // program before it starts.
  netmail_detail::OwnedFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return {};
    throw SettingsError(path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    throw SettingsError(path + ": not a regular file");
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw SettingsError(path + ": " + std::strerror(errno));
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (text.size() > kMostSettingsSize) throw SettingsError(path + ": larger than 64 KB");
  }
  try {
    return ParseNetmailSettings(text);
  } catch (const SettingsError& error) {
    throw SettingsError(path + ", " + error.what());
  }
}

}  // namespace appgen
