#include "files/files.h"

#include "files/data_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace appgen {

namespace {

std::string Location(std::string_view where, std::string_view name) {
  return std::string(where) + " \"" + std::string(name) + "\"";
}

[[noreturn]] void Fail(int code, std::string_view where, std::string_view name) {
  throw RunTimeError{code, Location(where, name), {}};
}

// Opens a regular file for reading, or gives the DOS error number (0 on success). The
// open does not wait (a FIFO or device in the file's place would hang it), and anything
// but a regular file counts as access denied, as a folder did on DOS.
int OpenRegularFile(const std::string& name, int& descriptor) {
  if (name.empty()) return 2;
  descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return DosErrorNumber(errno, FileAction::Open);
  struct stat info {};
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    descriptor = -1;
    return 5;
  }
  return 0;
}

int OpenForReading(const std::string& name, std::string_view where) {
  int descriptor = -1;
  if (const int code = OpenRegularFile(name, descriptor); code != 0) Fail(code, where, name);
  return descriptor;
}

}  // namespace

int DosErrorNumber(int osError, FileAction action) {
  switch (osError) {
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EEXIST:
      return 5;
    default:
      switch (action) {
        case FileAction::Read:
          return 100;
        case FileAction::Write:
          return 101;
        case FileAction::Open:
          return 5;
      }
      return 5;
  }
}

OpenFile::OpenFile(int descriptor, std::string name, std::string where)
    : descriptor_(descriptor), name_(std::move(name)), where_(std::move(where)) {}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      name_(std::move(other.name_)),
      where_(std::move(other.where_)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    name_ = std::move(other.name_);
    where_ = std::move(other.where_);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void OpenFile::Fail(int code) const { appgen::Fail(code, where_, name_); }

OpenFile OpenRecordFile(const std::string& name, std::string_view where) {
  const std::string path = FindDataFile(name);
  return OpenFile(OpenForReading(path, where), path, std::string(where));
}

void ReadRecord(const OpenFile& file, std::span<std::uint8_t> record) {
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::read(file.Descriptor(), record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file.Fail(DosErrorNumber(errno, FileAction::Read));
    if (n == 0) file.Fail(100);
    done += static_cast<std::size_t>(n);
  }
}

bool CanOpenForReading(const std::string& name) {
  int descriptor = -1;
  if (OpenRegularFile(FindDataFile(name), descriptor) != 0) return false;
  ::close(descriptor);
  return true;
}

TextFile TextFile::Open(const std::string& name, std::string_view where) {
  const std::string path = FindDataFile(name);
  return TextFile(OpenFile(OpenForReading(path, where), path, std::string(where)));
}

bool TextFile::Refill() {
  for (;;) {
    const ssize_t n = ::read(file_.Descriptor(), buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file_.Fail(DosErrorNumber(errno, FileAction::Read));
    position_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return n > 0;
  }
}

namespace {

SaveMeans saveMeans;

}  // namespace

void UseSaveMeans(const SaveMeans& means) { saveMeans = means; }

namespace {

// Gives our own temporary `from` the name `to` unless `to` exists; false when it does
// (errno EEXIST) or the rename fails.
bool PlaceOurs(const std::string& from, const std::string& to) {
#ifdef __EMSCRIPTEN__
  // A web page's in-memory file system has neither the flag nor hard links; only this
  // program writes to it, so a look before the rename leaves no race.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
#else
  if (saveMeans.renameNoReplace) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
  }
  // A file system without the flag: a hard link never replaces, and the temporary is
  // ours alone to remove.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
#endif
}

enum class MoveResult : std::uint8_t { Moved, Taken, Vanished, Failed };

// Moves whatever file is at `from` (someone else's) to `to` unless `to` exists.
// Vanished: `from` was gone (another save moved it first).
MoveResult MoveAsideIfFree(const std::string& from, const std::string& to) {
#ifdef __EMSCRIPTEN__
  // The web page's file system, as in PlaceOurs.
  struct stat existing {};
  if (::lstat(to.c_str(), &existing) == 0) return MoveResult::Taken;
  if (::rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
  return errno == ENOENT ? MoveResult::Vanished : MoveResult::Failed;
#else
  if (saveMeans.renameNoReplace) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return MoveResult::Moved;
    if (errno == EEXIST) return MoveResult::Taken;
    if (errno == ENOENT) return MoveResult::Vanished;
    if (errno != EINVAL && errno != ENOSYS) return MoveResult::Failed;
  }
  // Without the flag: `to` is made ours first (an exclusive create never replaces), and
  // a plain rename then moves the file over our own empty one in one step. Linking and
  // unlinking `from` instead could unlink a file another save has put there meanwhile.
  const int reserved = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (reserved < 0) return errno == EEXIST ? MoveResult::Taken : MoveResult::Failed;
  ::close(reserved);
  if (::rename(from.c_str(), to.c_str()) == 0) return MoveResult::Moved;
  const int error = errno;
  ::unlink(to.c_str());
  errno = error;
  return error == ENOENT ? MoveResult::Vanished : MoveResult::Failed;
#endif
}

// The earlier file at `name` as NAME.~N~ (the first free N); Vanished when there was
// none by the time of the move.
MoveResult MoveToBackup(const std::string& name, std::string& backup) {
  for (int n = 1;; ++n) {
    backup = name + ".~" + std::to_string(n) + "~";
    const MoveResult result = MoveAsideIfFree(name, backup);
    if (result != MoveResult::Taken) return result;
  }
}

// The `count`th name of a counted extension: STEM.000 to STEM.999, then on in the 8.3
// form with the thousands after a tilde at the end of the stem (STEM~1.000 ... with the
// stem shortened to make room, NONUMB~1.000), as DOS gave long names short ones.
std::string CountedName(const std::string& stem, int count) {
  const std::string digits = std::to_string(count % 1000);
  const std::string extension = std::string(3 - digits.size(), '0') + digits;
  if (count < 1000) return stem + "." + extension;
  const std::string tail = "~" + std::to_string(count / 1000);
  constexpr std::size_t kStemLength = 8;
  const std::size_t kept = tail.size() < kStemLength ? kStemLength - tail.size() : 0;
  return stem.substr(0, std::min(stem.size(), kept)) + tail + "." + extension;
}

}  // namespace

NewTextFile::NewTextFile(OpenFile file, std::string name, std::string temporaryName, std::string where)
    : file_(std::move(file)),
      name_(std::move(name)),
      temporaryName_(std::move(temporaryName)),
      where_(std::move(where)) {}

NewTextFile NewTextFile::Create(const std::string& name, std::string_view where) {
  if (name.empty()) Fail(2, where, name);
  // A file with no name until it is complete: nothing is left behind whatever happens.
  // It is named through /proc, so only where that is there.
  if (saveMeans.unnamedFiles && ::access("/proc/self/fd", X_OK) == 0) {
    const int descriptor = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0) return NewTextFile(OpenFile(descriptor, name, std::string(where)), name, "", std::string(where));
  }
  std::string pattern = "." + name + ".appgen-save-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int descriptor = ::mkstemp(buffer.data());
  if (descriptor < 0) Fail(DosErrorNumber(errno, FileAction::Open), where, name);
  // mkstemp makes the file private; give it the permissions a plain create would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  return NewTextFile(OpenFile(descriptor, name, std::string(where)), name, buffer.data(), std::string(where));
}

NewTextFile::NewTextFile(NewTextFile&& other) noexcept
    : file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      temporaryName_(std::exchange(other.temporaryName_, std::string())),
      where_(std::move(other.where_)),
      pending_(std::move(other.pending_)),
      closed_(std::exchange(other.closed_, true)) {}

NewTextFile::~NewTextFile() {
  if (!closed_ && !temporaryName_.empty()) ::unlink(temporaryName_.c_str());
}

void NewTextFile::WriteLine(std::string_view line) {
  pending_.append(line);
  pending_.append("\r\n");
  if (pending_.size() >= 65536) Flush();
}

void NewTextFile::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(file_.Descriptor(), pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file_.Fail(DosErrorNumber(errno, FileAction::Write));
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

bool NewTextFile::PlaceIfFree(const std::string& name) {
  if (temporaryName_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(file_.Descriptor());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  } else if (PlaceOurs(temporaryName_, name)) {
    return true;
  }
  if (errno == EEXIST) return false;
  Fail(DosErrorNumber(errno, FileAction::Write), where_, name);
}

std::string NewTextFile::Close(NameTaken rule) {
  Flush();
  if (::fsync(file_.Descriptor()) != 0 && errno != EINVAL) file_.Fail(DosErrorNumber(errno, FileAction::Write));
  std::string placed = name_;
  // Other saves of the same name may run at the same moment: each step either places
  // this file or sees another save's progress, so the loop ends; the bound only guards
  // against a name that keeps changing under it for some other reason.
  constexpr int kMostAttempts = 100000;
  for (int attempt = 0;; ++attempt) {
    if (PlaceIfFree(placed)) break;
    if (attempt > kMostAttempts) Fail(5, where_, name_);
    if (rule == NameTaken::CountExtension) {
      const std::size_t dot = name_.rfind('.');
      if (dot == std::string::npos) Fail(5, where_, name_);
      placed = CountedName(name_.substr(0, dot), attempt + 1);
      continue;
    }
    // Only an earlier file is moved aside; a folder or anything else keeps the name.
    struct stat earlier {};
    if (::lstat(name_.c_str(), &earlier) != 0) {
      if (errno == ENOENT) continue;  // moved aside by another save: try again
      Fail(DosErrorNumber(errno, FileAction::Write), where_, name_);
    }
    if (!S_ISREG(earlier.st_mode)) Fail(5, where_, name_);
    std::string backup;
    if (MoveToBackup(name_, backup) == MoveResult::Failed)
      Fail(DosErrorNumber(errno, FileAction::Write), where_, name_);
  }
  file_ = OpenFile();
  if (!temporaryName_.empty()) ::unlink(temporaryName_.c_str());
  closed_ = true;
  return placed;
}

}  // namespace appgen
