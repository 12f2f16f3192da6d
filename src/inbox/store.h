#pragma once
// What the inbox keeps: every application (or text that should have been one) it took
// in, and every file it has read, so that a scan takes in only what is new.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/application_layout.h"
#include "inbox/database.h"

namespace appgen::inbox {

enum class SourceKind { Netmail, Web, File };
std::string_view SourceKindName(SourceKind kind);  // "netmail", "web", "file"

// One row of the inbox.
struct Entry {
  std::int64_t id = 0;
  std::string arrived;  // the file's time, local: "2026-12-13 20:41:07"
  SourceKind kind = SourceKind::File;
  std::string sourcePath;
  std::string contentHash;  // of the 41 lines for an application, else of the bytes read
  // A netmail's header and kludges (UTF-8; empty for a file).
  std::string senderName;
  std::string senderAddress;
  std::string messageDate;
  std::string msgid;       // as shown
  std::string msgidBytes;  // as the message carries it, for the reply's REPLY kludge
  std::string program;     // the PID kludge: which program wrote the message
  std::string subject;
  std::string caller;  // a door's "Caller: " line
  std::string fault;   // why the text is not an application; empty for one
  std::string lines;   // an application's 41 lines, code page 437, each ended CR LF
  ApplicationAnswers answers;  // UTF-8
  std::string decision;        // "", "accepted" or "declined"
  std::string answered;        // when a reply was written
  std::string replyMsgid;
  std::string node;      // the number given on acceptance: "93:100/6"
  std::string nodeLine;  // the applicant's nodelist line with that number

  bool IsApplication() const { return fault.empty(); }
};

// The inbox's database with its tables in place.
class Store {
 public:
  Store(const std::string& file, Access access);

  Database& Db() { return db_; }

  // Entries in the order they were taken in; with `withLines`, their 41 lines too.
  std::vector<Entry> Entries(bool withLines = false);
  std::optional<Entry> Find(std::int64_t id);
  std::int64_t Insert(const Entry& entry);
  // What was read of an entry's file again, under the entry's own id and with the
  // coordinator's decision, answer and number as they are.
  void Refresh(std::int64_t id, const Entry& entry);
  void Remove(std::int64_t id);

  // The entry that holds this content, or came in a message with this MSGID.
  std::optional<std::int64_t> WithContent(std::string_view hash);
  std::optional<std::int64_t> WithMsgid(std::string_view msgid);

  // A file read before: its size and time as they were; nothing for a new one.
  struct Seen {
    std::int64_t size = 0;
    std::int64_t seconds = 0;  // the file's time: seconds of any year, then their part
    std::int64_t nanoseconds = 0;
    bool operator==(const Seen&) const = default;
  };
  std::optional<Seen> SeenFile(std::string_view path);
  void MarkSeen(std::string_view path, const Seen& seen);

  // The coordinator's decision, with the number given on acceptance (empty for none).
  void SetDecision(std::int64_t id, std::string_view decision, std::string_view node,
                   std::string_view nodeLine);
  void SetAnswered(std::int64_t id, std::string_view when, std::string_view replyMsgid);

  // Forgets which files were read, so that a scan reads every one again.
  void ForgetSeen();

 private:
  // A statement prepared once for the store's lifetime, ready to be bound again.
  Statement& Cached(const char* sql);

  Database db_;
  std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

}  // namespace appgen::inbox
