#include "inbox/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "files/data_lookup.h"
#include "netmail/compose.h"
#include "netmail/delivery.h"
#include "netmail/message.h"
#include "pc/cp437.h"
#include "receive/journal.h"
#include "receive/rate_limit.h"

namespace appgen::inbox {

namespace {

namespace fs = std::filesystem;

// An open file, closed on every way out.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct FileFacts {
  fs::path path;
  Store::Seen seen;
  unsigned number = 0;  // a netmail message's N
};

// Reads at most kMostTextBytes + 1 bytes of a regular file; its whole size in `size`.
std::optional<std::string> ReadSome(const fs::path& path, std::int64_t& size, std::string& why) {
  ReadOnlyFile file(path);
  struct stat facts {};
  if (file.fd() < 0 || ::fstat(file.fd(), &facts) != 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(facts.st_mode)) {
    why = "not a regular file";
    return std::nullopt;
  }
  size = facts.st_size;
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(facts.st_size),
                                          kMostTextBytes + 1),
                    '\0');
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(file.fd(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

std::string ContentHash(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  std::array<char, 17> text{};
  std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(hash));
  return std::string(text.data()) + "-" + std::to_string(bytes.size());
}

std::string LocalTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&time, &local)) return std::to_string(seconds) + " s";
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return text.data();
}

// The number of a message file's name (N.msg, either case), 0 when it is not one.
unsigned MessageNumber(const std::string& name) {
  if (name.size() < 5 || name.size() > 14) return 0;
  const std::string stem = name.substr(0, name.size() - 4);
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".msg" || stem.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return static_cast<unsigned>(std::stoul(stem));
}

bool NameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// 456-7890.123 or NONUMBER.000 (eight characters, '.', three), maybe with a backup's
// .~N~ after it.
bool ApplicationName(const std::string& name) {
  std::string_view base = name;
  if (base.ends_with('~')) {
    const std::size_t mark = base.rfind(".~");
    if (mark == std::string_view::npos || mark + 3 > base.size()) return false;
    const std::string_view number = base.substr(mark + 2, base.size() - mark - 3);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    base = base.substr(0, mark);
  }
  if (base.size() != 12 || base[8] != '.') return false;
  for (std::size_t k = 0; k < base.size(); ++k) {
    if (k != 8 && !NameCharacter(base[k])) return false;
  }
  // The program's own data files sit in the folder it saves in, with names like these.
  return !IsProgramFileName(base);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool SameSystem(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// A message that means to carry an application: its subject says so, or its text holds
// the application's separator line.
bool MeantAsApplication(const StoredMessage& message) {
  if (message.subject.starts_with("Application")) return true;
  const std::string separator = ApplicationSeparator();
  for (const std::string& line : BodyLines(message.text)) {
    if (line == separator) return true;
  }
  return false;
}

// The 41 lines as a saved file holds them.
std::string SavedText(std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void SetAnswers(Entry& entry, const ApplicationAnswers& answers) {
  for (std::size_t k = 0; k < answers.size(); ++k) entry.answers[k] = Cp437ToUtf8(answers[k]);
}

std::vector<FileFacts> FilesIn(const fs::path& folder, SourceKind kind, std::string& problem) {
  std::vector<FileFacts> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const unsigned number = kind == SourceKind::Netmail ? MessageNumber(name) : 0;
    if (kind == SourceKind::Netmail ? number == 0 : !ApplicationName(name)) continue;
    struct stat facts {};
    if (::stat(it->path().c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    files.push_back({it->path(),
                     {facts.st_size, static_cast<std::int64_t>(facts.st_mtim.tv_sec),
                      static_cast<std::int64_t>(facts.st_mtim.tv_nsec)},
                     number});
  }
  if (error) problem = error.message();
  // In the order they came: messages by number, files by time.
  std::sort(files.begin(), files.end(), [](const FileFacts& a, const FileFacts& b) {
    if (a.number != b.number) return a.number < b.number;
    if (a.seen.seconds != b.seen.seconds) return a.seen.seconds < b.seen.seconds;
    if (a.seen.nanoseconds != b.seen.nanoseconds) return a.seen.nanoseconds < b.seen.nanoseconds;
    return a.path < b.path;
  });
  return files;
}

std::string TooLong(std::int64_t size) {
  return "It is " + std::to_string(size) + " bytes long, more than any application (" +
         std::to_string(kMostTextBytes / 1024) + " KiB are read at most).";
}

}  // namespace

SourceKind KindOfFolder(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (MessageNumber(name) != 0) return SourceKind::Netmail;
    // The hub's receiver keeps its rate limit and its journal there.
    if (name == kRateFile || name == kJournalFile) return SourceKind::Web;
  }
  return SourceKind::File;
}

std::optional<Entry> EntryFromMessage(std::string_view bytes, std::size_t wholeSize,
                                      const Addressee& coordinator, std::string& why) {
  const auto message = ReadStoredMessage(bytes, why);
  if (!message) return std::nullopt;
  const std::string to = Cp437ToUtf8(message->toName) + " at " + FormatFtnAddress(message->to);
  if ((coordinator.address && !SameSystem(*coordinator.address, message->to)) ||
      (coordinator.name && Lower(*coordinator.name) != Lower(message->toName))) {
    why = "It is addressed to " + to + ", not to the coordinator.";
    return std::nullopt;
  }
  if (!MeantAsApplication(*message)) {
    why = "It is a message to the coordinator that carries no application (subject '" +
          Cp437ToUtf8(message->subject) + "').";
    return std::nullopt;
  }
  Entry entry;
  entry.kind = SourceKind::Netmail;
  entry.senderName = Cp437ToUtf8(message->fromName);
  entry.senderAddress = FormatFtnAddress(message->from);
  entry.messageDate = Cp437ToUtf8(message->date);
  entry.subject = Cp437ToUtf8(message->subject);
  entry.msgidBytes = FindKludge(message->text, "MSGID").value_or("");
  entry.msgid = Cp437ToUtf8(entry.msgidBytes);
  entry.program = Cp437ToUtf8(FindKludge(message->text, "PID").value_or(""));
  if (wholeSize > kMostTextBytes || bytes.size() > kMostTextBytes) {
    entry.fault = TooLong(static_cast<std::int64_t>(std::max(wholeSize, bytes.size())));
    entry.contentHash = ContentHash(bytes);
    return entry;
  }
  std::string problem;
  const auto delivered = ReadDeliveredText(message->text, problem);
  if (!delivered) {
    entry.fault = problem;
    entry.contentHash = ContentHash(bytes);
    return entry;
  }
  entry.caller = Cp437ToUtf8(delivered->caller);
  const ReadBack read = ReadApplicationLines(delivered->lines);
  if (!read.answers) {
    entry.fault = read.fault;
    entry.contentHash = ContentHash(bytes);
    return entry;
  }
  entry.lines = SavedText(delivered->lines);
  entry.contentHash = ContentHash(entry.lines);
  SetAnswers(entry, *read.answers);
  return entry;
}

Entry EntryFromFile(std::string_view bytes, std::size_t wholeSize) {
  Entry entry;
  entry.contentHash = ContentHash(bytes);
  if (wholeSize > kMostTextBytes) {
    entry.fault = TooLong(static_cast<std::int64_t>(wholeSize));
    return entry;
  }
  const ReadBack read = ReadApplicationText(bytes);
  if (!read.answers) {
    entry.fault = read.fault;
    return entry;
  }
  entry.lines = std::string(bytes);
  SetAnswers(entry, *read.answers);
  return entry;
}

ScanReport Scan(Store& store, const std::vector<ScanSource>& sources, const Addressee& coordinator,
                ScanMode mode) {
  ScanReport report;
  Transaction transaction(store.Db());
  // A rebuild reads every file again into the entries already there: an entry whose text
  // (or, for a text that is no application, whose MSGID) is read again keeps its id and
  // the coordinator's decision, answer and number, whatever file it is in now.
  const bool rebuild = mode == ScanMode::Rebuild;
  std::unordered_set<std::int64_t> readAgain;
  if (rebuild) store.ForgetSeen();
  for (const ScanSource& source : sources) {
    std::error_code error;
    if (!fs::is_directory(source.folder, error)) {
      report.notes.push_back(source.folder.string() + " is not a folder; it was not scanned.");
      ++report.unreadSources;
      continue;
    }
    const SourceKind kind = source.kind.value_or(KindOfFolder(source.folder));
    std::string problem;
    const std::vector<FileFacts> files = FilesIn(source.folder, kind, problem);
    if (!problem.empty()) {
      report.notes.push_back(source.folder.string() + " could not be read whole: " + problem + ".");
      ++report.unreadSources;
    }
    for (const FileFacts& file : files) {
      const std::string path = fs::absolute(file.path, error).lexically_normal().string();
      if (store.SeenFile(path) == file.seen) continue;
      std::int64_t size = 0;
      std::string why;
      const auto bytes = ReadSome(file.path, size, why);
      if (!bytes) {
        report.notes.push_back(path + " could not be read: " + why + ".");
        continue;
      }
      store.MarkSeen(path, file.seen);
      std::optional<Entry> entry;
      if (kind == SourceKind::Netmail) {
        entry = EntryFromMessage(*bytes, static_cast<std::size_t>(size), coordinator, why);
        if (!entry) {
          report.notes.push_back(path + " was passed over: " + why);
          continue;
        }
      } else {
        entry = EntryFromFile(*bytes, static_cast<std::size_t>(size));
      }
      entry->kind = kind;
      entry->sourcePath = path;
      entry->arrived = LocalTime(file.seen.seconds);
      // The same application again (by another road, or a backup of a saved one), or the
      // same message again: an application is known by its text, whatever carried it; a
      // message that holds none by its MSGID too, as tossers add lines on the way.
      auto known = store.WithContent(entry->contentHash);
      if (!known && !entry->IsApplication() && !entry->msgid.empty())
        known = store.WithMsgid(entry->msgid);
      if (known && rebuild && readAgain.insert(*known).second) {
        store.Refresh(*known, *entry);
      } else if (known) {
        report.notes.push_back(path + " holds what application " + std::to_string(*known) +
                               " holds; it was not taken in again.");
        continue;
      } else {
        const std::int64_t id = store.Insert(*entry);
        if (rebuild) readAgain.insert(id);
      }
      ++(entry->IsApplication() ? report.taken : report.notApplications);
    }
  }
  if (rebuild && report.unreadSources) {
    // Its applications would be dropped as gone: the inbox stays as it was.
    report.notes.push_back("The rebuild was not done, as a source could not be read; the inbox is "
                           "as it was.");
    report.taken = report.notApplications = 0;
    return report;
  }
  if (rebuild) {
    // What was not read again is gone from the sources; what the coordinator decided
    // stays, so that no decision is lost and no number is given twice.
    for (const Entry& entry : store.Entries()) {
      if (readAgain.contains(entry.id)) continue;
      if (entry.decision.empty() && entry.answered.empty() && entry.node.empty()) {
        store.Remove(entry.id);
      } else {
        report.notes.push_back("Application " + std::to_string(entry.id) + " (" + entry.sourcePath +
                               ") was not found again; it is kept for its decision.");
      }
    }
  }
  transaction.Commit();
  return report;
}

}  // namespace appgen::inbox
