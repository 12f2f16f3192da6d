/*
 * Wraps the SQLite C API for one command's use of the inbox database: a Database owns the
 * connection, Statement owns one prepared statement bound to it, and Transaction brackets a write.
 * Every failure goes through Database::Fail, which throws a DatabaseError carrying SQLite's own
 * message, so callers never inspect result codes. A Statement keeps a pointer to its Database and
 * must not outlive it; Step, Run and Reset are the only ways rows are produced or a statement is
 * reused.
 */
#include "inbox/database.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <utility>

namespace appgen::inbox {

namespace {

// How long a command waits for another that holds the database (a scan from cron).
constexpr int kBusyMilliseconds = 10000;

// A path as an SQLite URI's path: the characters a URI gives a meaning escaped.
std::string UriPath(const std::filesystem::path& file) {
  // Escapes only '%', '?' and '#', which would otherwise end the path or start a query; for
  // example "a?b" becomes "file:/…/a%3Fb".
  std::string uri = "file:";
  for (const char c : std::filesystem::absolute(file).string()) {
    if (c == '%' || c == '?' || c == '#') {
      std::array<char, 4> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "%%%02X", static_cast<unsigned char>(c));
      uri += escaped.data();
    } else {
      uri += c;
    }
  }
  return uri;
}

bool FolderWritable(const std::filesystem::path& file) {
  // The folder, not the file, is checked, because SQLite creates its shared-memory and log files
  // beside the database.
  std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

Database::Database(const std::filesystem::path& file, Access access) {
  std::string name = file.string();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (access == Access::ReadOnly && !FolderWritable(file)) {
    // With no log beside it nobody is writing the file; with one, SQLite reads it
    // through the shared-memory file its writer keeps there.
    std::error_code ignored;
    const bool logged = std::filesystem::exists(name + "-wal", ignored);
    // A read-only open with no log present uses immutable=1, so SQLite takes no locks and needs no
    // shared-memory file; with a log present, mode=ro still reads the writer's pending changes.
    name = UriPath(file) + (logged ? "?mode=ro" : "?immutable=1");
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    writable_ = false;
  }
  if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // On failure SQLite may still hand back a handle that carries the message and must be closed;
    // a null handle means it could not allocate one.
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("The database " + file.string() + " cannot be opened: " + why + ".");
  }
  // Lets a command wait out another that holds the lock instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close(db_); }

void Database::Fail(const char* what) const {
  throw DatabaseError(std::string("The database could not ") + what + ": " + sqlite3_errmsg(db_) +
                      ".");
}

void Database::Execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail("be changed");
}

Statement Database::Prepare(const char* sql) { return Statement(*this, sql); }

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

Statement::Statement(const Database& db, const char* sql) : db_(&db) {
  if (sqlite3_prepare_v2(db.Handle(), sql, -1, &statement_, nullptr) != SQLITE_OK)
    db.Fail("prepare a statement");
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::Bind(int index, std::string_view text) {
  // An empty view may point nowhere, which SQLite would take for NULL.
  if (sqlite3_bind_text64(statement_, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK)
    db_->Fail("take a value");
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    db_->Fail("take a value");
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) db_->Fail("take a value");
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK) db_->Fail("take a value");
  return *this;
}

bool Statement::Step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  db_->Fail("run a statement");
}

void Statement::Run() {
  while (Step()) {
  }
  // Reset also clears every binding, so each later run must bind all its values again.
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string Statement::Text(int column) const {
  // Read as a blob so the bytes come back as stored, embedded NULs included; a NULL or an empty
  // value yields a null pointer, hence "".
  const auto* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string();
}

std::optional<std::string> Statement::OptionalText(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return Text(column);
}

std::int64_t Statement::Integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

// IMMEDIATE takes the write lock at once, so a busy database fails here, after the busy timeout,
// rather than partway through.
Transaction::Transaction(Database& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Errors are ignored because a destructor must not throw; after a failed Commit, open_ is still
  // true and this rolls the work back.
  if (open_) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Execute("COMMIT");
  open_ = false;
}

}  // namespace appgen::inbox
