/*
 * Keeps the inbox in an SQLite database: an application table with a row for every text taken in,
 * and a seen_file table with each file's size and time, so that a scan can skip unchanged files.
 * Opening a writable store creates the tables and adds the columns an older inbox lacks; a
 * read-only store uses them as they are. Rows are read through ReadEntry, whose column positions
 * follow kColumns. Writes go through statements prepared once and cached by the pointer of their
 * SQL text.
 */
#include "inbox/store.h"

#include <array>

namespace appgen::inbox {

namespace {

// Every statement says IF NOT EXISTS, so running it on each writable open leaves an existing
// inbox's rows alone; a column added later must also be listed in kAddedColumns, because CREATE
// TABLE does not touch a table that already exists.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS application (
  id INTEGER PRIMARY KEY,
  arrived TEXT NOT NULL,
  source_kind TEXT NOT NULL,
  source_path TEXT NOT NULL,
  content_hash TEXT NOT NULL,
  sender_name TEXT NOT NULL DEFAULT '',
  sender_address TEXT NOT NULL DEFAULT '',
  message_date TEXT NOT NULL DEFAULT '',
  msgid TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  caller TEXT NOT NULL DEFAULT '',
  fault TEXT NOT NULL DEFAULT '',
  lines BLOB,
  answers TEXT NOT NULL DEFAULT '',
  decision TEXT NOT NULL DEFAULT '',
  answered TEXT NOT NULL DEFAULT '',
  reply_msgid TEXT NOT NULL DEFAULT '',
  msgid_bytes BLOB NOT NULL DEFAULT '',
  program TEXT NOT NULL DEFAULT '',
  node TEXT NOT NULL DEFAULT '',
  node_line TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS application_content ON application (content_hash);
CREATE INDEX IF NOT EXISTS application_msgid ON application (msgid);
CREATE TABLE IF NOT EXISTS seen_file (
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  nanoseconds INTEGER NOT NULL DEFAULT 0
);
)sql";

// Columns an inbox made by an earlier version lacks, added with their defaults.
struct AddedColumn {
  const char* table;
  const char* name;
  const char* definition;
};
// Each column is checked and added on its own, so an inbox missing only some of them gets just
// those, and the default fills every existing row.
constexpr std::array<AddedColumn, 5> kAddedColumns = {{
    {"application", "msgid_bytes", "BLOB NOT NULL DEFAULT ''"},
    {"application", "program", "TEXT NOT NULL DEFAULT ''"},
    {"application", "node", "TEXT NOT NULL DEFAULT ''"},
    {"application", "node_line", "TEXT NOT NULL DEFAULT ''"},
    {"seen_file", "nanoseconds", "INTEGER NOT NULL DEFAULT 0"},
}};

// These positions are the indices ReadEntry reads, 0 to 19, with lines added as 20 when asked for;
// a column moved here must be moved there too.
constexpr const char* kColumns =
    "id, arrived, source_kind, source_path, content_hash, sender_name, sender_address, "
    "message_date, msgid, subject, caller, fault, answers, decision, answered, reply_msgid, "
    "msgid_bytes, program, node, node_line";

// The twenty answers in one column, separated by a byte no answer holds (the layout's
// reader refuses control characters).
constexpr char kAnswerSeparator = '\x1F';

std::string JoinAnswers(const ApplicationAnswers& answers) {
  std::string joined;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    if (k) joined += kAnswerSeparator;
    joined += answers[k];
  }
  return joined;
}

// Fills the answers in order and stops when the text runs out, so missing trailing answers stay
// empty: "a\x1Fb" gives answers 0 and 1 and leaves the rest empty, and the '' stored for a
// non-application leaves them all empty.
ApplicationAnswers SplitAnswers(std::string_view joined) {
  ApplicationAnswers answers;
  for (std::size_t k = 0; k < answers.size() && !joined.empty(); ++k) {
    const std::size_t end = joined.find(kAnswerSeparator);
    answers[k] = std::string(joined.substr(0, end));
    joined.remove_prefix(end == std::string_view::npos ? joined.size() : end + 1);
  }
  return answers;
}

// An unknown name falls back to File, as SourceKindName does for a value outside the enum.
SourceKind KindNamed(std::string_view name) {
  if (name == "netmail") return SourceKind::Netmail;
  if (name == "web") return SourceKind::Web;
  return SourceKind::File;
}

Entry ReadEntry(const Statement& row, bool withLines) {
  Entry entry;
  entry.id = row.Integer(0);
  entry.arrived = row.Text(1);
  entry.kind = KindNamed(row.Text(2));
  entry.sourcePath = row.Text(3);
  entry.contentHash = row.Text(4);
  entry.senderName = row.Text(5);
  entry.senderAddress = row.Text(6);
  entry.messageDate = row.Text(7);
  entry.msgid = row.Text(8);
  entry.subject = row.Text(9);
  entry.caller = row.Text(10);
  entry.fault = row.Text(11);
  entry.answers = SplitAnswers(row.Text(12));
  entry.decision = row.Text(13);
  entry.answered = row.Text(14);
  entry.replyMsgid = row.Text(15);
  entry.msgidBytes = row.Text(16);
  entry.program = row.Text(17);
  entry.node = row.Text(18);
  entry.nodeLine = row.Text(19);
  if (withLines) entry.lines = row.Text(20);
  return entry;
}

}  // namespace

std::string_view SourceKindName(SourceKind kind) {
  switch (kind) {
    case SourceKind::Netmail: return "netmail";
    case SourceKind::Web: return "web";
    case SourceKind::File: return "file";
  }
  return "file";
}

Store::Store(const std::string& file, Access access) : db_(file, access) {
  if (!db_.Writable()) return;
  db_.Execute(kSchema);
  for (const AddedColumn& column : kAddedColumns) {
    bool present = false;
    {
      // The second column of table_info is the column's name; the statement sits in its own scope,
      // so it is finished before the ALTER runs.
      Statement info = db_.Prepare(("PRAGMA table_info(" + std::string(column.table) + ")").c_str());
      while (info.Step()) present = present || info.Text(1) == column.name;
    }
    if (present) continue;
    Transaction transaction(db_);
    // Only the nanoseconds column also changes data: old rows held nanoseconds in mtime, so
    // 1700000000123456789 becomes mtime 1700000000 and nanoseconds 123456789, in the same
    // transaction that adds the column.
    db_.Execute(("ALTER TABLE " + std::string(column.table) + " ADD COLUMN " + column.name + ' ' +
                 column.definition)
                    .c_str());
    // Earlier versions kept a file's time in nanoseconds, which end in 2262.
    if (std::string_view(column.name) == "nanoseconds")
      db_.Execute("UPDATE seen_file SET nanoseconds = mtime % 1000000000, mtime = mtime / 1000000000");
    transaction.Commit();
  }
}

// Statements are keyed by the pointer, not the text, so callers pass string literals that outlive
// the store; SQL built at run time, as in Entries and Find, is prepared on each call instead. The
// Reset lets the caller bind afresh.
Statement& Store::Cached(const char* sql) {
  auto& slot = statements_[sql];
  if (!slot) slot = std::make_unique<Statement>(db_, sql);
  slot->Reset();
  return *slot;
}

std::vector<Entry> Store::Entries(bool withLines) {
  const std::string sql = std::string("SELECT ") + kColumns + (withLines ? ", lines" : "") +
                          " FROM application ORDER BY id";
  Statement rows = db_.Prepare(sql.c_str());
  std::vector<Entry> entries;
  Statement count = db_.Prepare("SELECT count(*) FROM application");
  // The count only sizes the vector ahead of time; the rows are read whatever it says.
  if (count.Step()) entries.reserve(static_cast<std::size_t>(count.Integer(0)));
  while (rows.Step()) entries.push_back(ReadEntry(rows, withLines));
  return entries;
}

std::optional<Entry> Store::Find(std::int64_t id) {
  const std::string sql =
      std::string("SELECT ") + kColumns + ", lines FROM application WHERE id = ?1";
  Statement row = db_.Prepare(sql.c_str());
  row.Bind(1, id);
  if (!row.Step()) return std::nullopt;
  return ReadEntry(row, true);
}

namespace {

// What was read of an entry, as ?1 to ?13, ?17 and ?18 of the insert and the refresh.
void BindContent(Statement& statement, const Entry& entry) {
  statement.Bind(1, entry.arrived)
      .Bind(2, SourceKindName(entry.kind))
      .Bind(3, entry.sourcePath)
      .Bind(4, entry.contentHash)
      .Bind(5, entry.senderName)
      .Bind(6, entry.senderAddress)
      .Bind(7, entry.messageDate)
      .Bind(8, entry.msgid)
      .Bind(9, entry.subject)
      .Bind(10, entry.caller)
      .Bind(11, entry.fault);
  // A text that is no application stores NULL lines and empty answers, whatever the entry holds in
  // those fields.
  if (entry.IsApplication()) {
    statement.BindBlob(12, entry.lines).Bind(13, JoinAnswers(entry.answers));
  } else {
    statement.BindNull(12).Bind(13, std::string_view());
  }
  statement.BindBlob(17, entry.msgidBytes).Bind(18, entry.program);
}

}  // namespace

std::int64_t Store::Insert(const Entry& entry) {
  Statement& insert = Cached(
      "INSERT INTO application (arrived, source_kind, source_path, content_hash, sender_name, "
      "sender_address, message_date, msgid, subject, caller, fault, lines, answers, decision, "
      "answered, reply_msgid, msgid_bytes, program, node, node_line) VALUES (?1, ?2, ?3, ?4, ?5, "
      "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
  BindContent(insert, entry);
  insert.Bind(14, entry.decision).Bind(15, entry.answered).Bind(16, entry.replyMsgid);
  insert.Bind(19, entry.node).Bind(20, entry.nodeLine);
  insert.Run();
  // The new row's id, which Scan records as read again during a rebuild.
  return db_.LastInsertId();
}

void Store::Refresh(std::int64_t id, const Entry& entry) {
  // Parameters 14 to 16, 19 and 20 do not appear here, so the decision, answer and node columns
  // keep their values; the id takes ?21 to stay clear of the numbers BindContent uses.
  Statement& update = Cached(
      "UPDATE application SET arrived = ?1, source_kind = ?2, source_path = ?3, "
      "content_hash = ?4, sender_name = ?5, sender_address = ?6, message_date = ?7, msgid = ?8, "
      "subject = ?9, caller = ?10, fault = ?11, lines = ?12, answers = ?13, msgid_bytes = ?17, "
      "program = ?18 WHERE id = ?21");
  BindContent(update, entry);
  update.Bind(21, id);
  update.Run();
}

void Store::Remove(std::int64_t id) {
  Statement& remove = Cached("DELETE FROM application WHERE id = ?1");
  remove.Bind(1, id);
  remove.Run();
}

std::optional<std::int64_t> Store::WithContent(std::string_view hash) {
  Statement& row = Cached("SELECT id FROM application WHERE content_hash = ?1 LIMIT 1");
  row.Bind(1, hash);
  std::optional<std::int64_t> id;
  if (row.Step()) id = row.Integer(0);
  // Reset at once, so the cached statement holds no open result until its next use.
  row.Reset();
  return id;
}

std::optional<std::int64_t> Store::WithMsgid(std::string_view msgid) {
  // Every file entry has the default msgid '', so Scan asks only with a non-empty MSGID; with
  // LIMIT 1, any one matching row is returned.
  Statement& row = Cached("SELECT id FROM application WHERE msgid = ?1 LIMIT 1");
  row.Bind(1, msgid);
  std::optional<std::int64_t> id;
  if (row.Step()) id = row.Integer(0);
  row.Reset();
  return id;
}

std::optional<Store::Seen> Store::SeenFile(std::string_view path) {
  Statement& row = Cached("SELECT size, mtime, nanoseconds FROM seen_file WHERE path = ?1");
  row.Bind(1, path);
  std::optional<Seen> seen;
  if (row.Step()) seen = Seen{row.Integer(0), row.Integer(1), row.Integer(2)};
  row.Reset();
  return seen;
}

void Store::MarkSeen(std::string_view path, const Seen& seen) {
  // An upsert, so a file read again after a change replaces its old size and time instead of
  // failing on the path key.
  Statement& upsert = Cached(
      "INSERT INTO seen_file (path, size, mtime, nanoseconds) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, "
      "nanoseconds = excluded.nanoseconds");
  upsert.Bind(1, path).Bind(2, seen.size).Bind(3, seen.seconds).Bind(4, seen.nanoseconds);
  upsert.Run();
}

void Store::SetDecision(std::int64_t id, std::string_view decision, std::string_view node,
                        std::string_view nodeLine) {
  Statement& update =
      Cached("UPDATE application SET decision = ?2, node = ?3, node_line = ?4 WHERE id = ?1");
  update.Bind(1, id).Bind(2, decision).Bind(3, node).Bind(4, nodeLine);
  update.Run();
}

void Store::SetAnswered(std::int64_t id, std::string_view when, std::string_view replyMsgid) {
  Statement& update = Cached("UPDATE application SET answered = ?2, reply_msgid = ?3 WHERE id = ?1");
  update.Bind(1, id).Bind(2, when).Bind(3, replyMsgid);
  update.Run();
}

// Only seen_file is cleared; the applications stay, so a rebuild can match them again by content
// or MSGID.
void Store::ForgetSeen() { db_.Execute("DELETE FROM seen_file"); }

}  // namespace appgen::inbox
