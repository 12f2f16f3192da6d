#pragma once
// The inbox's SQLite database: one file, opened for the time of one command. Every
// statement takes its values as bound parameters, never as text pasted into SQL.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace appgen::inbox {

// What the database refused, in one sentence.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement;

// Whether a command changes the database or only reads it.
enum class Access { ReadWrite, ReadOnly };

class Database {
 public:
  // Opens the database file, creating it when missing. Read only, in a folder the
  // program cannot write (where SQLite cannot make its shared-memory file beside it),
  // the file is read as it stands: nothing there can be changing it.
  Database(const std::filesystem::path& file, Access access);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs SQL that takes no values (the schema, BEGIN, COMMIT).
  void Execute(const char* sql);
  Statement Prepare(const char* sql);
  std::int64_t LastInsertId() const;

  sqlite3* Handle() const { return db_; }
  // False when opened read only in a folder the program cannot write.
  bool Writable() const { return writable_; }
  [[noreturn]] void Fail(const char* what) const;

 private:
  sqlite3* db_ = nullptr;
  bool writable_ = true;
};

// A prepared statement: bind values by position (from 1), step through its rows.
class Statement {
 public:
  Statement(const Database& db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& Bind(int index, std::int64_t value);
  Statement& BindNull(int index);

  // The next row: true while there is one.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  // Ready to be bound and run again.
  void Reset();

  std::string Text(int column) const;  // a NULL as ""
  std::optional<std::string> OptionalText(int column) const;
  std::int64_t Integer(int column) const;

 private:
  const Database* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A transaction committed by Commit, else rolled back.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace appgen::inbox
