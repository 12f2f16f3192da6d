// A reply while another connection holds the inbox's write lock. It waits on the real
// clock, up to the ten seconds the inbox gives a busy database, so it runs apart from the
// tests that only compute.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "records.h"

namespace appgen::inbox {
namespace {

using namespace std::chrono_literals;

// Another connection holds the write lock (a scan from cron): the reply waits for it,
// and is written and recorded once, or not at all.
TEST_F(Records, AReplyIsRecordedAndWrittenAsOneStepNeverTwice) {
  Save(1);
  ASSERT_EQ(Run({"scan", "saved"}).exitCode, 0);
  // Takes the write lock now and gives it back once `release` says so.
  const auto holdLock = [&](std::function<bool()> release) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((folder / "inbox.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    return std::thread([db, release] {
      while (!release()) std::this_thread::sleep_for(10ms);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    });
  };

  // Held until the reply has given up waiting.
  std::atomic<bool> gaveUp = false;
  std::thread holder = holdLock([&] { return gaveUp.load(); });
  const auto locked = Run({"reply", "1", "--decline"});
  gaveUp = true;
  holder.join();
  EXPECT_EQ(locked.exitCode, 1);
  EXPECT_NE(locked.errors.find("database is locked"), std::string::npos) << locked.errors;
  EXPECT_EQ(Netmails(), 0u) << "nothing is written that could not be recorded";
  EXPECT_EQ(StateOf(1), "new");

  const auto start = std::chrono::steady_clock::now();
  holder = holdLock([&] { return std::chrono::steady_clock::now() - start > 1s; });
  const auto waited = Run({"reply", "1", "--decline"});
  holder.join();
  ASSERT_EQ(waited.exitCode, 0) << waited.errors;
  EXPECT_EQ(Netmails(), 1u);
  EXPECT_EQ(StateOf(1), "answered (declined)");

  const auto twice = Run({"reply", "1", "--decline"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.errors.find("application 1 was answered on "), std::string::npos) << twice.errors;
  EXPECT_EQ(Netmails(), 1u);
  EXPECT_EQ(Run({"reply", "1", "--decline", "--again"}).exitCode, 0);
  EXPECT_EQ(Netmails(), 2u);
  EXPECT_NE(Run({"show", "1"}).out.find("Answered: "), std::string::npos);
}

}  // namespace
}  // namespace appgen::inbox
