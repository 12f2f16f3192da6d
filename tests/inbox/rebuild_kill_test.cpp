// A rebuild is one transaction: killed at any point, the inbox is as it was before it,
// every application with its id and the coordinator's decision.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <tuple>

#include "applications.h"
#include "inbox/store.h"
#include "inbox_process.h"

namespace appgen::inbox {
namespace {

namespace fs = std::filesystem;

// Each application's id, file and decision: what a rebuild must never lose.
std::vector<std::tuple<std::int64_t, std::string, std::string>> Records(const fs::path& db) {
  Store store(db.string(), Access::ReadWrite);
  std::vector<std::tuple<std::int64_t, std::string, std::string>> records;
  for (const Entry& entry : store.Entries()) records.emplace_back(entry.id, entry.contentHash, entry.decision);
  return records;
}

std::string IntegrityCheck(const fs::path& db) {
  sqlite3* handle = nullptr;
  sqlite3_open(db.c_str(), &handle);
  std::string result;
  sqlite3_exec(
      handle, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &result, nullptr);
  sqlite3_close(handle);
  return result;
}

TEST(InboxRebuild, KilledAtRandomPointsLeavesTheInboxWhole) {
  testing::TempFolder folder;
  fs::create_directories(folder / "saved");
  for (int k = 0; k < 1000; ++k) {
    auto answers = testing::Applicant(k);
    testing::WriteFile(folder / "saved" / ("555-" + std::to_string(10000 + k).substr(1) + ".312"),
                       testing::SavedApplication(answers));
  }
  ASSERT_EQ(RunProgram(folder.path(), {"scan", "saved"}).out, "Took in 1000 applications.\n");
  {
    Store store((folder / "inbox.db").string(), Access::ReadWrite);
    Transaction transaction(store.Db());
    for (std::int64_t id = 1; id <= 1000; id += 10) store.SetDecision(id, "accepted", "", "");
    transaction.Commit();
  }
  const auto before = Records(folder / "inbox.db");
  const auto whole = RunProgram(folder.path(), {"scan", "--rebuild", "saved"});
  ASSERT_EQ(whole.exitCode, 0) << whole.errors;
  ASSERT_EQ(Records(folder / "inbox.db"), before) << "a whole rebuild keeps everything too";

  std::mt19937 random(std::random_device{}());
  // Within the time a whole rebuild took, less its last tenth, which its end may need.
  std::uniform_int_distribution<long> when(0, static_cast<long>(whole.milliseconds * 900));
  int killed = 0;
  for (int round = 0; round < 6; ++round) {
    const std::chrono::microseconds after(when(random));
    SCOPED_TRACE("killed after " + std::to_string(after.count()) + " us");
    const auto run = RunProgram(folder.path(), {"scan", "--rebuild", "saved"}, after);
    killed += run.exitCode == 128 + SIGKILL;
    EXPECT_EQ(IntegrityCheck(folder / "inbox.db"), "ok");
    EXPECT_EQ(Records(folder / "inbox.db"), before);
  }
  std::cout << "a rebuild of 1,000 applications took " << whole.milliseconds << " ms; " << killed
            << " of 6 runs were killed before their end\n";
}

}  // namespace
}  // namespace appgen::inbox
