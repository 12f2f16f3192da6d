#include "receive/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "files/files.h"
#include "netmail/attach_spool.h"
#include "netmail/message.h"
#include "netmail/outbound.h"
#include "netmail/serial.h"

namespace appgen {

namespace {

namespace fs = std::filesystem;
using Kind = JournalEvent::Kind;

// The largest file read while looking for a message by its MSGID: a packet of many
// messages is larger than an application's, but not this large.
constexpr std::size_t kMostSearched = 4 * 1024 * 1024;

std::optional<std::string> ReadFile(const fs::path& path, std::size_t most = kMostSearched) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::size_t>(info.st_size) > most)
    return std::nullopt;
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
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

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    files.push_back(it->path());
  return files;
}

// The MSGID kludge line of a message sent with `msgid`.
std::string MsgidLine(const std::string& msgid) {
  return "\x01MSGID: " + msgid + "\r";
}

// Where a message sent with `msgid` is waiting for the tosser or the mailer: a stored
// message in the netmail folder, or a packet in the coordinator's outbound folder. Empty
// when there is none (never written, or taken away by the tosser or mailer meanwhile).
std::string FindMessage(const NetmailPlan& plan, const std::string& msgid) {
  const std::string needle = MsgidLine(msgid);
  fs::path folder = plan.folder;
  if (plan.route == NetmailRoute::Outbound)
    folder = OutboundBase(plan.folder, plan.from ? plan.from->zone : plan.coordinator.zone,
                          plan.coordinator)
                 .parent_path();
  for (const fs::path& file : FilesIn(folder)) {
    const std::string name = Lower(file.filename().string());
    const bool mail = plan.route == NetmailRoute::Folder
                          ? name.ends_with(".msg") && !name.starts_with('.')
                          : name.ends_with(".out") || name.ends_with(".pkt");
    if (!mail) continue;
    const std::optional<std::string> bytes = ReadFile(file);
    if (bytes && bytes->find(needle) != std::string::npos) return file.string();
  }
  return {};
}

// Removes what a process killed while sending `msgid` left behind: the netmail folder's
// hidden message files holding it, and, where no message was written, the copies made to
// be attached to it (a copy is named as the stored file and holds its text).
void RemoveLeftBehind(const NetmailPlan& plan, const std::string& msgid, bool written,
                      const std::string& name, std::string_view text) {
  const std::string needle = MsgidLine(msgid);
  for (const fs::path& file : FilesIn(plan.folder)) {
    if (!file.filename().string().starts_with(".appgen-msg-")) continue;
    const std::optional<std::string> bytes = ReadFile(file);
    if (bytes && bytes->find(needle) != std::string::npos) ::unlink(file.c_str());
  }
  if (written) return;
  const std::string fileName = fs::path(name).filename().string();
  for (const fs::path& own : FilesIn(plan.folder / kAttachSpoolName)) {
    const fs::path copy = own / fileName;
    if (ReadFile(copy) == std::string(text)) RemoveAttachment(copy);
  }
}

// How long a file must have lain untouched before an empty one counts as left by a killed
// process: the door writes into the netmail folder too, and its files are empty only for
// the moment between their making and their writing.
constexpr auto kLeftBehindAge = std::chrono::minutes(1);

bool EmptyAndOld(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error)) || fs::file_size(file, error) != 0 ||
      error)
    return false;
  const auto changed = fs::last_write_time(file, error);
  return !error && fs::file_time_type::clock::now() - changed > kLeftBehindAge;
}

// Removes what processes killed before they wrote a byte left in the netmail folder: its
// empty hidden message files, and empty attached copies (an application never is).
void RemoveEmptyLeftBehind(const NetmailPlan& plan) {
  for (const fs::path& file : FilesIn(plan.folder))
    if (file.filename().string().starts_with(".appgen-msg-") && EmptyAndOld(file))
      ::unlink(file.c_str());
  for (const fs::path& own : FilesIn(plan.folder / kAttachSpoolName))
    for (const fs::path& copy : FilesIn(own))
      if (EmptyAndOld(copy)) RemoveAttachment(copy);
}

// Removes the hidden files of stores that never finished (the files module writes a
// file whole under ".NAME.appgen-save-XXXXXX" before naming it). Called under the
// journal's lock, which every store holds, so none of them is still being written.
void RemoveUnfinishedStores() {
  for (const fs::path& file : FilesIn(".")) {
    const std::string name = file.filename().string();
    if (name.starts_with('.') && name.find(".appgen-save-") != std::string::npos)
      ::unlink(file.c_str());
  }
}

std::string Hex8(std::uint32_t value) {
  std::array<char, 9> text{};
  constexpr std::string_view kHex = "0123456789abcdef";
  for (int k = 7; k >= 0; --k, value >>= 4) text[static_cast<std::size_t>(k)] = kHex[value & 0xF];
  return std::string(text.data(), 8);
}

std::optional<std::uint32_t> SerialOf(std::string_view msgid) {
  const std::size_t space = msgid.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::uint32_t serial = 0;
  const std::string_view hex = msgid.substr(space + 1);
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), serial, 16);
  if (error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return serial;
}

JournalEvent Event(Kind kind, const std::string& receipt, std::vector<std::string> fields = {}) {
  return {kind, receipt, std::time(nullptr), std::move(fields)};
}

// Sends one application the journal holds as pending or being sent.
SendOutcome SendOne(const Journal& journal, const NetmailPlan& plan, const JournalRecord& record) {
  SendOutcome outcome{record.receipt, WhereStored(record), false, {}};
  const auto refuse = [&](const std::string& why) {
    outcome.summary = record.name + " is not sent: " + why;
    try {
      journal.Append(Event(Kind::Refused, record.receipt, {why}));
    } catch (const std::system_error&) {
    }
    return outcome;
  };
  if (outcome.name.empty()) return refuse("its file is no longer in the store");
  const std::optional<std::string> text = ReadFile(outcome.name);
  if (!text) return refuse("its file cannot be read");

  NetmailPlan own = plan;
  std::string msgid = record.msgid;
  try {
    if (record.state == ApplicationState::Sending && SerialOf(msgid)) {
      // A process was killed while sending it: its message may be written already.
      const std::string found = FindMessage(plan, msgid);
      RemoveLeftBehind(plan, msgid, !found.empty(), outcome.name, *text);
      if (!found.empty()) {
        outcome.sent = true;
        outcome.summary =
            "sent " + outcome.name + " as " + found + " (found by its MSGID " + msgid + ")";
        journal.Append(Event(Kind::Sent, record.receipt, {msgid, found}));
        return outcome;
      }
      own.serial = SerialOf(msgid);
    } else if (plan.from) {
      own.serial = NextMessageSerial(plan.folder / kSerialFileName);
      msgid = FormatFtnAddress(*plan.from) + " " + Hex8(*own.serial);
    }
    journal.Append(Event(Kind::Sending, record.receipt, {msgid}));
  } catch (const std::exception& error) {
    outcome.summary = outcome.name + " was not sent: " + error.what() + "; it is pending";
    return outcome;
  }
  const DeliveryOutcome delivery = DeliverApplication(own, outcome.name, SplitLines(*text));
  outcome.sent = delivery.sent;
  outcome.summary = delivery.summary;
  try {
    // Should this line not be written, the next sender finds the message by its MSGID.
    journal.Append(delivery.sent ? Event(Kind::Sent, record.receipt, {msgid, delivery.summary})
                                 : Event(Kind::Failed, record.receipt, {delivery.summary}));
  } catch (const std::system_error&) {
  }
  if (!delivery.sent) outcome.summary += "; it is pending";
  return outcome;
}

bool Unsent(const JournalRecord& record) {
  return record.state == ApplicationState::Pending || record.state == ApplicationState::Sending;
}

// Applications an earlier version of the receiver marked pending (a link to the stored
// file in the folder .appgen-pending, named "TIME-PID-NAME") taken into the journal as
// pending, their marks removed. Called under the journal's lock.
void TakeUpEarlierMarks(const Journal& journal, std::vector<JournalRecord>& records) {
  constexpr std::string_view kEarlierMarks = ".appgen-pending";
  for (const fs::path& mark : FilesIn(std::string(kEarlierMarks))) {
    const std::string markName = mark.filename().string();
    const std::size_t first = markName.find('-');
    const std::size_t second = first == std::string::npos ? first : markName.find('-', first + 1);
    const std::optional<std::string> text = ReadFile(mark);
    if (second == std::string::npos || !text) continue;
    const std::string digest = TextDigest(*text);
    if (std::none_of(records.begin(), records.end(),
                     [&](const JournalRecord& record) { return record.digest == digest; })) {
      JournalRecord record;
      record.receipt = NewReceipt();
      record.name = markName.substr(second + 1);
      record.digest = digest;
      record.sender = "-";
      record.state = ApplicationState::Pending;
      journal.Append(Event(Kind::Stored, record.receipt, {record.name, digest, record.sender}));
      journal.Append(Event(Kind::Pending, record.receipt));
      records.push_back(std::move(record));
    }
    ::unlink(mark.c_str());
  }
  ::rmdir(std::string(kEarlierMarks).c_str());
}

// The journal's records, with those a killed store left announced only made pending
// (their file is in place) or refused (it never was).
std::vector<JournalRecord> SettledRecords(const Journal& journal) {
  const Journal::Lock lock(journal);
  std::vector<JournalRecord> records = journal.Records();
  TakeUpEarlierMarks(journal, records);
  bool unfinished = false;
  for (JournalRecord& record : records) {
    if (record.state != ApplicationState::Stored) continue;
    unfinished = true;
    if (!WhereStored(record).empty()) {
      journal.Append(Event(Kind::Pending, record.receipt));
      record.state = ApplicationState::Pending;
    } else {
      const std::string why = "its request ended before the file was stored";
      journal.Append(Event(Kind::Refused, record.receipt, {why}));
      record.state = ApplicationState::Refused;
      record.why = why;
    }
  }
  if (unfinished) RemoveUnfinishedStores();
  return records;
}

}  // namespace

std::string WhereStored(const JournalRecord& record) {
  if (const auto text = ReadFile(record.name); text && TextDigest(*text) == record.digest)
    return record.name;
  for (const fs::path& file : FilesIn(".")) {
    const std::string candidate = file.filename().string();
    if (!candidate.starts_with(record.name + ".~") || !candidate.ends_with('~')) continue;
    if (const auto text = ReadFile(candidate); text && TextDigest(*text) == record.digest)
      return candidate;
  }
  return {};
}

Stored StoreApplication(const Journal& journal, std::string_view text, const std::string& name,
                        const std::string& sender) {
  const auto failed = [](int error, const std::string& where) {
    return RunTimeError{DosErrorNumber(error, FileAction::Write), where, {}};
  };
  try {
    // One store at a time: two copies of one text posted at once are stored once.
    const Journal::Lock lock(journal);
    const std::string digest = TextDigest(text);
    for (const JournalRecord& record : journal.Records()) {
      if (record.digest != digest || record.state == ApplicationState::Refused) continue;
      const std::string where = WhereStored(record);
      if (record.state != ApplicationState::Stored || !where.empty())
        return {where.empty() ? record.name : where, record.receipt, true};
      // Its request ended before the file was in place, and the page sends it again.
      journal.Append(Event(Kind::Refused, record.receipt,
                           {"its request ended before the file was stored; it came again"}));
    }
    const std::string receipt = NewReceipt();
    journal.Append(Event(Kind::Stored, receipt, {name, digest, sender}));
    try {
      NewTextFile file = NewTextFile::Create(name, "Store application");
      for (const std::string& line : SplitLines(text)) file.WriteLine(line);
      file.Close(NameTaken::KeepEarlier);
    } catch (const RunTimeError&) {
      try {
        journal.Append(Event(Kind::Refused, receipt, {"it could not be stored"}));
      } catch (const std::system_error&) {
      }
      throw;
    }
    try {
      journal.Append(Event(Kind::Pending, receipt));
    } catch (const std::system_error&) {
      // Stored all the same: the next sender finds its file and makes it pending.
    }
    return {name, receipt, false};
  } catch (const std::system_error& error) {
    throw failed(error.code().value(), std::string("Store application: ") + error.what());
  }
}

SendRound SendPending(const Journal& journal, const NetmailPlan& plan, std::size_t most,
                      const std::string& first) {
  SendRound round;
  // Each application is taken up once a round, whatever its journal lines say after.
  std::set<std::string> done;
  const auto waiting = [&](const JournalRecord& record) {
    return Unsent(record) && !done.contains(record.receipt);
  };
  for (;;) {
    {
      const Journal::SenderLock sender(journal);
      if (!sender.Held()) return round;
      if (!round.sending) RemoveEmptyLeftBehind(plan);
      round.sending = true;
      for (;;) {
        std::vector<JournalRecord> unsent;
        try {
          for (const JournalRecord& record : SettledRecords(journal))
            if (waiting(record)) unsent.push_back(record);
        } catch (const std::system_error&) {
          return round;
        }
        std::stable_partition(unsent.begin(), unsent.end(),
                              [&](const JournalRecord& record) { return record.receipt == first; });
        if (unsent.empty()) break;
        for (const JournalRecord& record : unsent) {
          if (round.outcomes.size() >= most) return round;
          done.insert(record.receipt);
          round.outcomes.push_back(SendOne(journal, plan, record));
          // The netmail does not work now: the rest wait for the next sender.
          if (!round.outcomes.back().sent && !round.outcomes.back().name.empty()) return round;
        }
      }
    }
    // A request that found this one sending left its application to it: look once more
    // now that the lock is free.
    try {
      const auto records = journal.Records();
      if (std::none_of(records.begin(), records.end(), waiting)) return round;
    } catch (const std::system_error&) {
      return round;
    }
  }
}

}  // namespace appgen
