#pragma once
// The hub's journal: where each application the receiver takes stands, in one small file
// in the store (.appgen-journal). Every change of an application's state is one line
// appended in one write, written before the step it announces, so that a process killed
// at any point leaves the earlier state or the later one and the next sender can finish
// what it left. Lines are read back folded into one record per application, named by its
// receipt; a line that was cut short or is of a kind this program does not know is passed
// over, so that later programs may add kinds of their own.
//
//   TIME <tab> RECEIPT <tab> stored <tab> NAME <tab> DIGEST <tab> SENDER
//   TIME <tab> RECEIPT <tab> pending
//   TIME <tab> RECEIPT <tab> sending <tab> MSGID
//   TIME <tab> RECEIPT <tab> sent <tab> MSGID <tab> WHERE
//   TIME <tab> RECEIPT <tab> failed <tab> WHY        (still pending)
//   TIME <tab> RECEIPT <tab> refused <tab> WHY
//   TIME <tab> RECEIPT <tab> answered <tab> FILE <tab> MSGID <tab> DATE
//
// TIME is seconds since 1970 (UTC), MSGID the message's "ADDRESS SERIAL" as its MSGID
// kludge carries it. Each line ends with a field holding only '.', so that a line cut
// short (a full disk) is known and passed over.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

inline constexpr std::string_view kJournalFile = ".appgen-journal";

enum class ApplicationState {
  Stored,   // announced: its file is being placed (or was, before a kill)
  Pending,  // stored, to be sent
  Sending,  // being sent with the MSGID recorded (or was, before a kill)
  Sent,
  Refused,  // will not be sent
};

std::string_view StateName(ApplicationState state);

// The coordinator's answer to an application, once collected.
struct CollectedAnswer {
  std::string file;   // where the reply is kept
  std::string msgid;  // the reply's MSGID
  std::time_t date = 0;
};

// One application as the journal knows it.
struct JournalRecord {
  std::string receipt;  // 32 hex digits, 128 random bits
  std::string name;     // the file's name when it was stored
  std::string digest;   // the text's SHA-256, hex
  std::string sender;   // the address it came from
  std::time_t storedAt = 0;
  std::time_t changedAt = 0;  // its last state change
  ApplicationState state = ApplicationState::Stored;
  std::string msgid;  // the MSGID it is sent (or being sent) with
  std::time_t sentAt = 0;
  std::string where;  // what its sending made (the message or packet)
  std::string why;    // why it was refused, or why its last sending failed
  std::optional<CollectedAnswer> answer;
};

// One line of the journal.
struct JournalEvent {
  enum class Kind { Stored, Pending, Sending, Sent, Failed, Refused, Answered };
  Kind kind = Kind::Pending;
  std::string receipt;
  std::time_t when = 0;
  std::vector<std::string> fields;  // the kind's fields, in the order above
};

// A new receipt: 128 bits from getrandom, as 32 lower-case hex digits. Throws
// std::system_error when the system gives no random bits.
std::string NewReceipt();

// Whether `text` is a receipt as NewReceipt makes them.
bool IsReceipt(std::string_view text);

// The SHA-256 of `bytes`, as 64 lower-case hex digits.
std::string TextDigest(std::string_view bytes);

// The journal file, open for the life of the object. Appends are whole lines in one write
// each; the lock serializes a read with the append that depends on it, across processes.
class Journal {
 public:
  // Opens (creating it where it is missing) the journal `file`. Created in a folder that
  // is setgid and group-writable, it is made group-writable too. Throws std::system_error.
  explicit Journal(const std::filesystem::path& file);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Holds the journal's lock (flock, exclusive) while it lives.
  class Lock {
   public:
    explicit Lock(const Journal& journal);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_;
  };

  // The sender's lock, apart from the journal's: held by the one process that sends
  // applications at a time, taken without waiting. Gone with the process that held it.
  class SenderLock {
   public:
    explicit SenderLock(const Journal& journal);  // see Held()
    ~SenderLock();
    SenderLock(const SenderLock&) = delete;
    SenderLock& operator=(const SenderLock&) = delete;
    bool Held() const { return held_; }

   private:
    int fd_;
    bool held_ = false;
  };

  // Appends `event` as one line in one write; throws std::system_error (nothing written,
  // or a line cut short that readers pass over).
  void Append(const JournalEvent& event) const;

  // Every application the journal knows, in the order they were stored.
  std::vector<JournalRecord> Records() const;

 private:
  int fd_ = -1;
};

// The records of the journal `file`, read without writing it (for those who may only read
// it: the sysop's --status); none when there is no journal. Throws std::system_error.
std::vector<JournalRecord> ReadJournalFile(const std::filesystem::path& file);

// The lines of `text` folded into records (for tests and the fuzzer: Journal::Records
// reads the file and calls this).
std::vector<JournalRecord> FoldJournal(std::string_view text);

// The line `event` is written as, its end mark and '\n' included. Tabs and line ends in fields
// become spaces.
std::string JournalLine(const JournalEvent& event);

// The record of `receipt`, or of the text with `digest`; nothing when there is none.
const JournalRecord* FindByReceipt(const std::vector<JournalRecord>& records,
                                   std::string_view receipt);
const JournalRecord* FindByDigest(const std::vector<JournalRecord>& records,
                                  std::string_view digest);

}  // namespace appgen
