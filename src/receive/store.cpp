#include "receive/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "files/files.h"
#include "form/application_layout.h"

namespace appgen {

namespace {

namespace fs = std::filesystem;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<std::string> ReadWhole(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::optional<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  auto text = ReadWhole(fd);
  ::close(fd);
  return text;
}

// Where the file `name` (as `id`) is now: under its name, or kept as a numbered backup
// (NAME.~N~) since a later application of the same number came in; the name when it is
// nowhere.
std::string WhereNow(const std::string& name, const FileId& id) {
  if (IdOf(name) == id) return name;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(".", error)) {
    const std::string candidate = entry.path().filename().string();
    if (candidate.starts_with(name + ".~") && candidate.ends_with('~') && IdOf(candidate) == id)
      return candidate;
  }
  return name;
}

// The name a pending mark was made for: "TIME-PID-NAME".
std::string NameOfMark(const std::string& mark) {
  const std::size_t first = mark.find('-');
  const std::size_t second = first == std::string::npos ? first : mark.find('-', first + 1);
  return second == std::string::npos ? mark : mark.substr(second + 1);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find("\r\n"), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 2, text.size()));
  }
  return lines;
}

}  // namespace

Stored StoreApplication(std::string_view text, const std::string& name) {
  NewTextFile file = NewTextFile::Create(name, "Store application");
  for (const std::string& line : SplitLines(text)) file.WriteLine(line);
  const std::string placed = file.Close(NameTaken::KeepEarlier);
  if (::mkdir(std::string(kPendingFolder).c_str(), 0700) != 0 && errno != EEXIST)
    throw RunTimeError{DosErrorNumber(errno, FileAction::Write), "Mark pending", {}};
  const auto stamp = std::chrono::system_clock::now().time_since_epoch();
  const std::string mark =
      std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(stamp).count()) + "-" +
      std::to_string(::getpid()) + "-" + placed;
  const std::string markPath = std::string(kPendingFolder) + "/" + mark;
  // Another application of the number may come in at any moment and move this one to a
  // backup (NAME.~N~, where it then stays): the mark is linked first and its text checked
  // after, so that it always holds this application, never the one that took its name.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string stored = placed;
    if (ReadFile(placed) != std::string(text)) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(".", error)) {
        const std::string candidate = entry.path().filename().string();
        if (candidate.starts_with(placed + ".~") && ReadFile(candidate) == std::string(text)) {
          stored = candidate;
          break;
        }
      }
    }
    if (::link(stored.c_str(), markPath.c_str()) != 0)
      throw RunTimeError{DosErrorNumber(errno, FileAction::Write), "Mark pending \"" + stored + "\"", {}};
    if (ReadFile(markPath) == std::string(text)) return {placed, mark};
    ::unlink(markPath.c_str());
  }
  throw RunTimeError{5, "Mark pending \"" + placed + "\"", {}};
}

std::vector<std::string> PendingMarks() {
  std::vector<std::string> marks;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(std::string(kPendingFolder), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.')) marks.push_back(name);
  }
  // The marks start with the time in microseconds: as numbers, oldest first.
  std::sort(marks.begin(), marks.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return marks;
}

PendingOutcome SendPending(const NetmailPlan& plan, const std::string& mark) {
  const std::string path = std::string(kPendingFolder) + "/" + mark;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // One sender at a time; a mark another has sent and removed meanwhile is done.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return {};
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || IdOf(path) != FileId{opened.st_dev, opened.st_ino}) return {};
  const std::string name = WhereNow(NameOfMark(mark), FileId{opened.st_dev, opened.st_ino});
  const std::optional<std::string> text = ReadWhole(fd);
  std::vector<std::string> lines = text ? SplitLines(*text) : std::vector<std::string>{};
  PendingOutcome outcome{name, DeliverApplication(plan, name, lines)};
  if (outcome.delivery.sent) ::unlink(path.c_str());
  return outcome;
}

}  // namespace appgen
