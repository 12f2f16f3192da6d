// The netmail folder's numbering and the MSGID numbers, with several processes at once.

#include "netmail/netmail_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "netmail/message.h"
#include "netmail/serial.h"
#include "processes.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

// Maps each file name directly in `folder` (not in subfolders) to its contents. Two folders can
// then be compared whole, and a stray temporary copy shows up as an extra entry.
std::map<std::string, std::string> Messages(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = testing::ReadFile(entry.path());
  }
  return files;
}

TEST(NetmailFolder, TakesTheNumberAfterTheHighestAndLeavesTheHighWaterMark) {
  testing::TempFolder folder;
  // In an empty folder the first message is numbered 2, because 1.msg is left for the tosser's
  // high-water mark.
  EXPECT_EQ(WriteNetmailMessage(folder.path(), "first"), 2u)
      << "1.msg is the tosser's high-water mark";
  testing::WriteFile(folder / "1.msg", "hw");
  // An upper-case .MSG counts toward the highest number, but notes.txt and 12.msg.bak do not,
  // since neither name is a number followed by .msg. The next message is therefore 8, not 13.
  testing::WriteFile(folder / "7.MSG", "upper case, still taken");
  testing::WriteFile(folder / "notes.txt", "");
  testing::WriteFile(folder / "12.msg.bak", "");
  EXPECT_EQ(WriteNetmailMessage(folder.path(), "second"), 8u);
  const auto files = Messages(folder.path());
  EXPECT_EQ(files.at("1.msg"), "hw");
  EXPECT_EQ(files.at("2.msg"), "first");
  EXPECT_EQ(files.at("8.msg"), "second");
  // The six files are 1.msg, 2.msg, 7.MSG, 8.msg, notes.txt and 12.msg.bak.
  EXPECT_EQ(files.size(), 6u) << "no hidden copy left behind";
}

// A number that cannot be followed (the top of the range) counts for nothing: the next
// message takes the lowest free number above the high-water mark, never 0 or 1.
TEST(NetmailFolder, ANumberAtTheTopOfTheRangeDoesNotWrapToZero) {
  testing::TempFolder folder;
  // 4294967295 is the largest 32-bit unsigned value, so the number after it would wrap to 0. It is
  // passed over, the highest usable number is 2, and the next message is 3.
  testing::WriteFile(folder / "4294967295.msg", "stray");
  testing::WriteFile(folder / "2.msg", "earlier");
  EXPECT_EQ(WriteNetmailMessage(folder.path(), "next"), 3u);
  // Eleven digits do not fit in 32 bits, so this name is ignored as well, and the next message
  // follows 3.
  testing::WriteFile(folder / "99999999999.msg", "past the range");
  EXPECT_EQ(WriteNetmailMessage(folder.path(), "after"), 4u);
  const auto files = Messages(folder.path());
  EXPECT_EQ(files.count("0.msg"), 0u);
  EXPECT_EQ(files.at("3.msg"), "next");
  EXPECT_EQ(files.at("4.msg"), "after");
  EXPECT_EQ(files.at("4294967295.msg"), "stray");
}

TEST(NetmailFolder, ManyProcessesAtOnceEachGetTheirOwnNumberAndNoneIsOverwritten) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "1.msg", "hw");
  constexpr int kWriters = 8;
  constexpr int kEach = 5;
  // Eight writers, each writing five messages, run in separate processes at the same time, so only
  // the numbering on disk keeps them apart.
  testing::InProcesses(kWriters, [&](int k) {
    for (int i = 0; i < kEach; ++i) {
      WriteNetmailMessage(folder.path(),
                          "writer " + std::to_string(k) + " message " + std::to_string(i));
    }
  });
  auto files = Messages(folder.path());
  EXPECT_EQ(files.at("1.msg"), "hw");
  files.erase("1.msg");
  std::set<std::string> texts;
  for (const auto& [name, text] : files) texts.insert(text);
  // 40 files holding 40 different texts means no message was overwritten and none was lost.
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kWriters * kEach))
      << "every message whole and its own";
  // With 1.msg already there, the 40 messages take 2 to 41 with no gap, so the highest is 40 + 1.
  EXPECT_EQ(HighestMessageNumber(folder.path()), static_cast<unsigned>(kWriters * kEach + 1));
}

TEST(NetmailFolder, AFolderThatCannotBeWrittenFailsLeavingNothing) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "file", "");
  // Both a missing path and a regular file given as the folder are refused with NetmailError.
  for (const fs::path& unusable : {folder / "missing", folder / "file"}) {
    EXPECT_THROW(WriteNetmailMessage(unusable, "x"), NetmailError) << unusable;
  }
  if (::geteuid() != 0) {  // root writes in a read-only folder
    fs::create_directory(folder / "locked");
    ::chmod((folder / "locked").c_str(), 0555);
    EXPECT_THROW(WriteNetmailMessage(folder / "locked", "x"), NetmailError);
    ::chmod((folder / "locked").c_str(), 0755);
    // The folder is made writable again before it is inspected, and nothing may have been left in
    // it.
    EXPECT_TRUE(fs::is_empty(folder / "locked"));
  }
  // The regular file that was passed as a folder keeps its contents.
  EXPECT_EQ(testing::ReadFile(folder / "file"), "");
}

TEST(NetmailFolder, AWriteThatFailsPartWayLeavesNoMessageAndNoCopy) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "1.msg", "hw");
  // A file size limit stands in for a full disk: the write fails part way.
  testing::InProcesses(1, [&](int) {
    // With SIGXFSZ ignored, writing past the size limit fails with an error instead of the signal
    // killing the child, so the library gets to see the failure.
    std::signal(SIGXFSZ, SIG_IGN);
    // A soft and hard limit of 100 bytes, against a 1000-byte message, makes the write stop
    // partway.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      // The child exits 0 only when the failure arrives as NetmailError. Any other outcome gives
      // exit code 4.
      WriteNetmailMessage(folder.path(), std::string(1000, 'x'));
    } catch (const NetmailError&) {
      ::_exit(0);
    }
    ::_exit(4);
  });
  // Only the high-water file remains: no partial message and no temporary copy.
  EXPECT_EQ(Messages(folder.path()), (std::map<std::string, std::string>{{"1.msg", "hw"}}));
}

TEST(MessageSerial, UniqueAcrossProcessesAndRunsAndNeverBelowTheClock) {
  testing::TempFolder folder;
  const fs::path state = folder / ".appgen-msgid";
  const auto first = NextMessageSerial(state);
  // The first serial may not be below the clock in seconds; the 5 seconds only allow for the time
  // the call itself takes.
  EXPECT_GE(first, static_cast<std::uint32_t>(std::time(nullptr)) - 5);
  constexpr int kProcesses = 2;
  constexpr int kEach = 100;
  testing::InProcesses(kProcesses, [&](int k) {
    std::string numbers;
    // Each process writes its numbers, one per line, to a file of its own, because the parent
    // cannot see the children's memory.
    for (int i = 0; i < kEach; ++i) numbers += std::to_string(NextMessageSerial(state)) + '\n';
    testing::WriteFile(folder / ("numbers" + std::to_string(k)), numbers);
  });
  std::set<std::uint32_t> seen{first};
  for (int k = 0; k < kProcesses; ++k) {
    const std::string numbers = testing::ReadFile(folder / ("numbers" + std::to_string(k)));
    // Every number ends with '\n', so find never returns npos here, and the loop stops once `at`
    // passes the last line.
    for (std::size_t at = 0; at < numbers.size();) {
      const std::size_t end = numbers.find('\n', at);
      seen.insert(static_cast<std::uint32_t>(std::stoul(numbers.substr(at, end - at))));
      at = end + 1;
    }
  }
  // 201 distinct values, the first serial plus 2 × 100, means no serial was handed out twice.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(1 + kProcesses * kEach));
  // This later call, from the parent, has to go past the largest serial handed out so far,
  // whichever process got it.
  EXPECT_GT(NextMessageSerial(state), *seen.rbegin()) << "a later run goes on from the last";
}

}  // namespace
}  // namespace appgen
