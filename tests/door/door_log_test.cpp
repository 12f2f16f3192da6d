// The session log line and its appending.

#include "hosts/door/door_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "testing/testing.h"

namespace appgen {
namespace {

TEST(DoorLog, OneLinePerSessionWithHowItEnded) {
  setenv("TZ", "UTC", 1);
  tzset();
  SessionRecord record;
  record.start = 1797114843;  // 2026-12-12 22:34:03 UTC
  record.node = 3;
  record.alias = "Munin";
  record.seconds = 312;
  const std::pair<SessionEnd, const char*> ends[] = {
      {SessionEnd::Normal, "normal"}, {SessionEnd::HangUp, "hang-up"},
      {SessionEnd::Time, "time"},     {SessionEnd::Idle, "idle"}};
  for (const auto& [end, word] : ends) {
    record.end = end;
    EXPECT_EQ(FormatLogLine(record),
              std::string("2026-12-12 22:34:03 node 3 alias Munin 0:05:12 ") + word + "\n");
  }
  record.end = SessionEnd::Normal;
  record.saved = "555-0142.312";
  EXPECT_EQ(FormatLogLine(record),
            "2026-12-12 22:34:03 node 3 alias Munin 0:05:12 normal saved 555-0142.312\n");
  record.netmail =
      "sent 555-0142.312 to Munin at 93:100/2 as netmail message 4.msg in /ftn/netmail";
  EXPECT_EQ(
      FormatLogLine(record),
      "2026-12-12 22:34:03 node 3 alias Munin 0:05:12 normal saved 555-0142.312 netmail: sent "
      "555-0142.312 to Munin at 93:100/2 as netmail message 4.msg in /ftn/netmail\n");
  record.netmail.clear();
  // An alias trying to break the line or reach the sysop's terminal.
  SessionRecord error;
  error.start = record.start;
  error.alias = "evil\n\x1b[2J";
  error.seconds = 3 * 3600 + 1;
  error.end = SessionEnd::Error;
  error.code = 2;
  error.detail = "The drop file door32.sys is missing.";
  EXPECT_EQ(FormatLogLine(error),
            "2026-12-12 22:34:03 node 0 alias evil??[2J 3:00:01 error 2 (The drop file "
            "door32.sys is missing.)\n");
}

TEST(DoorLog, LinesFromManyWritersStayWhole) {
  testing::TempFolder folder;
  const std::filesystem::path log = folder / "appgen-door.log";
  std::vector<std::thread> writers;
  for (int node = 0; node < 8; ++node) {
    writers.emplace_back([&log, node] {
      const std::string line = std::string(200, static_cast<char>('a' + node)) + "\n";
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(AppendLogLine(log, line));
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::string text = testing::ReadFile(log);
  ASSERT_EQ(text.size(), 8u * 50u * 201u);
  for (std::size_t at = 0; at < text.size(); at += 201) {
    EXPECT_EQ(text.substr(at, 200), std::string(200, text[at])) << at;
    EXPECT_EQ(text[at + 200], '\n');
  }
  EXPECT_FALSE(AppendLogLine(folder / "no-such-folder" / "log", "x\n"));
}

}  // namespace
}  // namespace appgen
