/*
 * Keeps the application journal: one tab-separated line per event, each giving seconds, receipt,
 * kind name and the kind's fields, and ending with a tab and a dot. Journal holds one descriptor
 * opened for appending; Append writes a whole line, Records reads the file and folds it.
 * FoldJournal skips lines that were cut short or do not parse and applies the rest in order
 * through Apply, which builds one record per receipt. Lock is an exclusive whole-file flock for a
 * read followed by appends; SenderLock is a separate non-blocking fcntl lock on one distant byte,
 * held by at most one open descriptor at a time.
 */
#include "receive/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace appgen {

namespace {

struct KindName {
  JournalEvent::Kind kind;
  std::string_view name;
  std::size_t fields;  // at least this many
};

// The same table serves JournalLine, turning a kind into its name, and FoldJournal, turning a name
// back into a kind and checking that enough fields follow.
constexpr std::array<KindName, 7> kKinds = {{
    {JournalEvent::Kind::Stored, "stored", 3},
    {JournalEvent::Kind::Pending, "pending", 0},
    {JournalEvent::Kind::Sending, "sending", 1},
    {JournalEvent::Kind::Sent, "sent", 2},
    {JournalEvent::Kind::Failed, "failed", 1},
    {JournalEvent::Kind::Refused, "refused", 1},
    {JournalEvent::Kind::Answered, "answered", 3},
}};

// Every line ends so; a line without it was cut short.
constexpr std::string_view kLineEnd = "\t.\n";

// The sender's lock: one byte far past any journal's end, locked by fcntl (an open file
// description's lock), which flock's whole-file lock does not touch.
constexpr off_t kSenderLockByte = off_t{1} << 40;

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// For example, "a\tb" gives {"a", "b"}, an empty line gives one empty field, and a trailing tab
// gives an empty last field.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

std::optional<std::time_t> Seconds(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text with anything after the digits (such as "12x"), a leading '+' or space, or a negative
  // value is refused, and so is a value out of range for long long.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return static_cast<std::time_t>(value);
}

std::string OneField(std::string_view text) {
  // Tabs and line ends become spaces so that no field can split its line or add fields of its own.
  std::string field(text);
  for (char& c : field)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return field;
}

// Each record's place by its receipt, so that a journal of many applications folds in
// time proportional to its lines.
using ReceiptIndex = std::unordered_map<std::string, std::size_t>;

// A receipt's Stored line must come first: lines for unknown receipts are dropped, and a second
// Stored for the same receipt is ignored, so the first one wins. Answered sets only the answer,
// whatever the state, with 0 as its date when the date does not parse. Every other kind updates
// changedAt and the state; Failed puts the application back to Pending with its reason.
void Apply(std::vector<JournalRecord>& records, ReceiptIndex& index, JournalEvent::Kind kind,
           std::time_t when, std::string_view receipt,
           const std::vector<std::string_view>& fields) {
  using Kind = JournalEvent::Kind;
  const auto found = index.find(std::string(receipt));
  if (kind == Kind::Stored) {
    if (found != index.end()) return;  // a receipt names one application
    index.emplace(std::string(receipt), records.size());
    JournalRecord record;
    record.receipt = receipt;
    record.name = fields[0];
    record.digest = fields[1];
    record.sender = fields[2];
    record.storedAt = record.changedAt = when;
    records.push_back(std::move(record));
    return;
  }
  if (found == index.end()) return;
  JournalRecord* record = &records[found->second];
  if (kind == Kind::Answered) {
    std::optional<std::time_t> date = Seconds(fields[2]);
    record->answer =
        CollectedAnswer{std::string(fields[0]), std::string(fields[1]), date.value_or(0)};
    return;
  }
  // A sent application stays sent, whatever a later line says.
  if (record->state == ApplicationState::Sent) return;
  record->changedAt = when;
  switch (kind) {
    case Kind::Pending:
      record->state = ApplicationState::Pending;
      break;
    case Kind::Sending:
      record->state = ApplicationState::Sending;
      record->msgid = fields[0];
      break;
    case Kind::Sent:
      record->state = ApplicationState::Sent;
      record->msgid = fields[0];
      record->where = fields[1];
      record->sentAt = when;
      record->why.clear();
      break;
    case Kind::Failed:
      record->state = ApplicationState::Pending;
      record->why = fields[0];
      break;
    case Kind::Refused:
      record->state = ApplicationState::Refused;
      record->why = fields[0];
      break;
    case Kind::Stored:
    case Kind::Answered:
      break;
  }
}

}  // namespace

std::string_view StateName(ApplicationState state) {
  switch (state) {
    case ApplicationState::Stored:
      return "stored";
    case ApplicationState::Pending:
      return "pending";
    case ApplicationState::Sending:
      return "sending";
    case ApplicationState::Sent:
      return "sent";
    case ApplicationState::Refused:
      return "refused";
  }
  return "unknown";
}

// Sixteen random bytes become 32 lowercase hex digits, two per byte (byte A7h gives "a7"). The
// loop retries on EINTR and keeps asking until all sixteen bytes have arrived.
std::string NewReceipt() {
  std::array<unsigned char, 16> bits{};
  std::size_t got = 0;
  while (got < bits.size()) {
    const ssize_t n = ::getrandom(bits.data() + got, bits.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("no random bits for a receipt");
    got += static_cast<std::size_t>(n);
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string receipt;
  for (const unsigned char byte : bits) {
    receipt += kHex[byte >> 4];
    receipt += kHex[byte & 0xF];
  }
  return receipt;
}

bool IsReceipt(std::string_view text) {
  // Accepts exactly the form NewReceipt makes; uppercase hex or any other length is refused.
  if (text.size() != 32) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// For example, a Pending event at 5 seconds gives "5", a tab, the receipt, a tab, "pending" and
// the line end; a kind missing from kKinds would add no name, and FoldJournal would then skip the
// line.
std::string JournalLine(const JournalEvent& event) {
  std::string line =
      std::to_string(static_cast<long long>(event.when)) + '\t' + OneField(event.receipt);
  for (const KindName& kind : kKinds)
    if (kind.kind == event.kind) line += '\t' + std::string(kind.name);
  for (const std::string& field : event.fields) line += '\t' + OneField(field);
  return line + std::string(kLineEnd);
}

std::vector<JournalRecord> FoldJournal(std::string_view text) {
  std::vector<JournalRecord> records;
  ReceiptIndex index;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;  // cut short by a kill or a full disk
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The test is for "\t." before the newline; a line without it was left cut short by an Append
    // that failed, and is passed over.
    if (!line.ends_with(kLineEnd.substr(0, kLineEnd.size() - 1))) continue;  // cut short
    line.remove_suffix(kLineEnd.size() - 1);
    const std::vector<std::string_view> fields = Split(line);
    // Three fields at least (seconds, receipt, kind) and a well-formed receipt; a kind with too
    // few fields, such as a sent line carrying only the MSGID, is skipped in the loop below.
    if (fields.size() < 3 || !IsReceipt(fields[1])) continue;
    const std::optional<std::time_t> when = Seconds(fields[0]);
    if (!when) continue;
    for (const KindName& kind : kKinds) {
      if (kind.name != fields[2] || fields.size() < 3 + kind.fields) continue;
      Apply(records, index, kind.kind, *when, fields[1], {fields.begin() + 3, fields.end()});
    }
  }
  return records;
}

const JournalRecord* FindByReceipt(const std::vector<JournalRecord>& records,
                                   std::string_view receipt) {
  for (const JournalRecord& record : records)
    if (record.receipt == receipt) return &record;
  return nullptr;
}

const JournalRecord* FindByDigest(const std::vector<JournalRecord>& records,
                                  std::string_view digest) {
  for (const JournalRecord& record : records)
    if (record.digest == digest) return &record;
  return nullptr;
}

Journal::Journal(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a symbolic link as the last path element, and O_NONBLOCK keeps the open
  // from waiting on a FIFO, so that the S_ISREG test below can refuse it.
  fd_ = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  bool made = false;
  if (fd_ < 0 && errno == ENOENT) {
    // O_EXCL makes exactly one process the file's creator; a process that loses that race gets
    // EEXIST and opens the file another process has just made.
    fd_ = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    made = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST)
      fd_ = ::open(file.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  }
  if (fd_ < 0) Fail("the journal " + file.string() + " cannot be opened");
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    errno = EINVAL;
    Fail("the journal " + file.string() + " is not a regular file");
  }
  // The group permissions are added only to a file this call created, and only when its folder is
  // setgid and group-writable; the 0644 it starts with is also reduced by the umask.
  if (made) {
    // A folder shared by the web server and the sysop's group (setgid, group-writable):
    // the file takes the folder's group already; the group may write it too.
    struct stat folder {};
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    if (::stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) &&
        (folder.st_mode & S_IWGRP))
      ::fchmod(fd_, (info.st_mode & 07777) | S_IRGRP | S_IWGRP);
  }
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

Journal::Lock::Lock(const Journal& journal) : fd_(journal.fd_) {
  // Blocks until the lock is held, retrying when a signal interrupts the wait; the destructor
  // releases it.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) Fail("the journal cannot be locked");
  }
}

Journal::Lock::~Lock() {
  ::flock(fd_, LOCK_UN);
}

Journal::SenderLock::SenderLock(const Journal& journal) : fd_(journal.fd_) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kSenderLockByte;
  lock.l_len = 1;
  // F_OFD_SETLK does not wait: held_ is false when another open file description, in this process
  // or another, already holds the byte, and the destructor then releases nothing.
  held_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

Journal::SenderLock::~SenderLock() {
  if (!held_) return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kSenderLockByte;
  lock.l_len = 1;
  ::fcntl(fd_, F_OFD_SETLK, &lock);
}

// O_APPEND places every write at the file's current end, even when other processes append too. A
// write shorter than the line throws with ENOSPC; the part that reached the file has no end mark,
// and the next Append ends it with a newline, so it is skipped when the journal is folded.
void Journal::Append(const JournalEvent& event) const {
  std::string line = JournalLine(event);
  // A line an earlier writer left cut short (the disk was full) is ended first, so that
  // this one stands on its own; the cut one, without its end mark, is passed over.
  struct stat info {};
  char last = '\n';
  if (::fstat(fd_, &info) == 0 && info.st_size > 0 &&
      ::pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n')
    line.insert(line.begin(), '\n');
  for (;;) {
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) Fail("the journal cannot be written");
    if (static_cast<std::size_t>(written) != line.size()) {
      errno = ENOSPC;
      Fail("the journal cannot be written");
    }
    return;
  }
}

namespace {

// pread starts at offset 0 whatever the descriptor's position, and reads on until the end of the
// file.
std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 65536> buffer{};
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("the journal cannot be read");
    if (got == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    at += got;
  }
}

}  // namespace

std::vector<JournalRecord> Journal::Records() const {
  return FoldJournal(ReadAll(fd_));
}

std::vector<JournalRecord> ReadJournalFile(const std::filesystem::path& file) {
  // Reads without locking and never creates the file: a missing journal gives an empty list.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return {};
  if (fd < 0) Fail("the journal " + file.string() + " cannot be opened");
  // Closes the descriptor on every way out, including an exception thrown by ReadAll.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  return FoldJournal(ReadAll(fd));
}

}  // namespace appgen
