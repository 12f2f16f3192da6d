#include "hosts/door/door_log.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hosts/options.h"
#include "pc/cp437.h"

namespace appgen {

namespace {

// How much of a field the line holds: an alias, a file name, what went wrong, an answer
// with its label.
constexpr std::size_t kMostFieldBytes = 300;

// A field of the line: nothing in it can break the line or address a terminal (control
// bytes, C0 and C1, raw or UTF-8, are written as \xNN), and it is cut to a sane length.
std::string Field(std::string_view text) {
  const std::string field = Quoted(text, kMostFieldBytes);
  return field.empty() ? "-" : field;
}

// An answer between quotes, its own '"' written as \x22.
std::string QuotedAnswer(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : Quoted(text, kMostFieldBytes)) {
    if (c == '"') {
      quoted += "\\x22";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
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
  if (!record.unsavedKeptIn.empty()) {
    line += " unsaved, kept in " + Field(record.unsavedKeptIn);
  } else if (!record.unsaved.empty()) {
    line += " unsaved";
    for (const std::string& answer : record.unsaved) line += " " + QuotedAnswer(answer);
  }
  line += '\n';
  return line;
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes the application's lines (code page 437, CR LF, as a saved one) to a new file
// `path`; false, with nothing left, when that fails.
bool WriteKeptFile(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  const bool whole = WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !whole) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

std::string KeepUnsaved(const std::vector<std::string>& lines, const UnsavedPlaces& places,
                        std::time_t start) {
  if (places.errors >= 0) {
    std::string text = "appgen: the application could not be saved, nor logged; its " +
                       std::to_string(lines.size()) + " lines:\n";
    for (const std::string& line : lines) text += Cp437ToUtf8(line) + '\n';
    if (WriteAll(places.errors, text)) return "standard error";
  }
  std::tm local{};
  localtime_r(&start, &local);
  std::array<char, 32> when{};
  std::strftime(when.data(), when.size(), "%Y%m%d-%H%M%S", &local);
  const std::string name =
      "appgen-unsaved-" + std::string(when.data()) + "-" + std::to_string(::getpid()) + ".txt";
  // Beside the log only where the log is (or would be) a file of a folder of files.
  std::error_code error;
  std::vector<std::filesystem::path> folders;
  const auto logStatus = std::filesystem::symlink_status(places.logFile, error);
  if (logStatus.type() == std::filesystem::file_type::regular ||
      logStatus.type() == std::filesystem::file_type::not_found) {
    folders.push_back(std::filesystem::absolute(places.logFile, error).parent_path());
  }
  if (!places.home.empty()) folders.push_back(places.home);
  for (const auto& folder : folders) {
    if (!folder.empty() && WriteKeptFile(folder / name, lines)) return (folder / name).string();
  }
  return "nowhere";
}

}  // namespace

std::string LogSession(SessionRecord& record, const std::vector<std::string>& unsavedLines,
                       const UnsavedPlaces& places) {
  if (AppendLogLine(places.logFile, FormatLogLine(record), places.followLogLink) || unsavedLines.empty())
    return "";
  record.unsavedKeptIn = KeepUnsaved(unsavedLines, places, record.start);
  const std::string line = FormatLogLine(record);
  if (!AppendLogLine(places.logFile, line, places.followLogLink) && places.errors >= 0) WriteAll(places.errors, "appgen: " + line);
  return record.unsavedKeptIn;
}

namespace {

// Opens the log for appending; -1 with `problem` set when it cannot be or is no file.
int OpenLog(const std::filesystem::path& path, bool followLink, std::string& problem) {
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == ELOOP) {
      problem = "is a symbolic link (name it with --log to have it followed)";
    } else if (errno == ENXIO) {
      problem = "is a FIFO";
    } else {
      problem = "cannot be opened (" + std::string(std::strerror(errno)) + ")";
    }
    return -1;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = S_ISFIFO(status.st_mode) ? "is a FIFO" : S_ISCHR(status.st_mode) ? "is a device" : "is not a file";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string LogProblem(const std::filesystem::path& path, bool followLink) {
  std::string problem;
  const int fd = OpenLog(path, followLink, problem);
  if (fd >= 0) ::close(fd);
  return problem;
}

bool AppendLogLine(const std::filesystem::path& path, std::string_view line, bool followLink) {
  std::string problem;
  const int fd = OpenLog(path, followLink, problem);
  if (fd < 0) return false;
  // A line that would pass the file size limit is not begun: half a line, without its
  // end, would run into the next session's.
  struct stat status {};
  rlimit limit{};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(status.st_size) + line.size() > limit.rlim_cur) {
    ::close(fd);
    return false;
  }
  const ssize_t written = ::write(fd, line.data(), line.size());
  const bool closed = ::close(fd) == 0;
  return written == static_cast<ssize_t>(line.size()) && closed;
}

}  // namespace appgen
