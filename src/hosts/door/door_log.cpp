#include "hosts/door/door_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace appgen {

namespace {

// A field of the line: nothing in it can break the line or address a terminal.
std::string Field(std::string_view text) {
  std::string field;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    field.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  return field.empty() ? "-" : field;
}

std::string EndWord(const SessionRecord& record) {
  switch (record.end) {
    case SessionEnd::Normal:
      return "normal";
    case SessionEnd::HangUp:
      return "hang-up";
    case SessionEnd::Time:
      return "time";
    case SessionEnd::Idle:
      return "idle";
    case SessionEnd::Error:
      return "error " + std::to_string(record.code);
  }
  return "error " + std::to_string(record.code);
}

}  // namespace

std::string FormatLogLine(const SessionRecord& record) {
  std::tm local{};
  localtime_r(&record.start, &local);
  std::array<char, 32> when{};
  std::strftime(when.data(), when.size(), "%Y-%m-%d %H:%M:%S", &local);
  std::array<char, 32> duration{};
  const int seconds = std::max(record.seconds, 0);
  std::snprintf(duration.data(), duration.size(), "%d:%02d:%02d", seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  std::string line = when.data();
  line += " node " + std::to_string(record.node);
  line += " alias " + Field(record.alias);
  line += ' ';
  line += duration.data();
  line += ' ' + EndWord(record);
  if (!record.saved.empty()) line += " saved " + Field(record.saved);
  if (!record.netmail.empty()) line += " netmail: " + Field(record.netmail);
  if (!record.detail.empty()) line += " (" + Field(record.detail) + ")";
  line += '\n';
  return line;
}

bool AppendLogLine(const std::filesystem::path& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, line.data(), line.size());
  const bool closed = ::close(fd) == 0;
  return written == static_cast<ssize_t>(line.size()) && closed;
}

}  // namespace appgen
