// The session log line and its appending.

#include "hosts/door/door_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "testing/testing.h"

namespace appgen {
namespace {

// The expected lines below are the same for every record except the ending, the saved file, the
// netmail note and the error fields, so each step changes one field of the record and checks the
// whole line.
TEST(DoorLog, OneLinePerSessionWithHowItEnded) {
  // The start time is formatted in local time, so TZ is fixed to UTC to make the expected text
  // hold on any machine; tzset makes the C library take the change at once.
  setenv("TZ", "UTC", 1);
  tzset();
  SessionRecord record;
  record.start = 1797114843;  // 2026-12-12 22:34:03 UTC
  record.node = 3;
  record.alias = "Munin";
  // 312 seconds are 5 minutes 12 seconds, which shows as "0:05:12".
  record.seconds = 312;
  // Each way a session can end maps to the one word that closes the line; the loop checks that all
  // four share the same prefix.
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
  // A saved file follows the ending as "saved <name>", and netmail text follows that after
  // "netmail: ".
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
  // The newline and ESC come out as \x0a and \x1b, so the line stays one line and no escape
  // reaches the sysop's terminal, while the printable "[2J" stays as typed.
  error.alias = "evil\n\x1b[2J";
  // 3 * 3600 + 1 = 10801 seconds shows as "3:00:01", with the hours not padded; a fresh record
  // also shows node 0.
  error.seconds = 3 * 3600 + 1;
  error.end = SessionEnd::Error;
  error.code = 2;
  error.detail = "The drop file door32.sys is missing.";
  EXPECT_EQ(FormatLogLine(error),
            "2026-12-12 22:34:03 node 0 alias evil\\x0a\\x1b[2J 3:00:01 error 2 (The drop file "
            "door32.sys is missing.)\n");
}

// Whatever a field quotes from outside, the line holds no control byte, C0 or C1, raw
// or UTF-8, and no field runs on without end.
TEST(DoorLog, FieldsAreEscapedAndCut) {
  const struct {
    std::string alias;
    const char* shown;
  } cases[] = {
      {"a\x9b" "2Jb", "a\\x9b2Jb"},          // raw CSI
      {"a\xc2\x9b" "2Jb", "a\\x9b2Jb"},      // U+009B
      {"a\xc2\x85" "b", "a\\x85b"},          // U+0085, next line
      {"a\x1b]0;title\x07" "b", "a\\x1b]0;title\\x07b"},
      {"a\x7f\rb", "a\\x7f\\x0db"},
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},        // a character stays itself
      // A backslash is escaped too, so that a typed "\x22" cannot pass for an escape.
      {"a\\x22b", "a\\x5cx22b"},
      // Characters that turn the text's direction round or hide themselves.
      {"a\xe2\x80\xae" "b", "a\\xe2\\x80\\xaeb"},          // U+202E
      {"a\xe2\x81\xa6" "b", "a\\xe2\\x81\\xa6b"},          // U+2066
      {"a\xe2\x80\x8f" "b", "a\\xe2\\x80\\x8fb"},          // U+200F
      {"a\xd8\x9c" "b", "a\\xd8\\x9cb"},                  // U+061C
  };
  for (const auto& c : cases) {
    SessionRecord record;
    record.alias = c.alias;
    const std::string line = FormatLogLine(record);
    // Spaces on both sides prove the escaped alias fills the whole field, not just part of it.
    EXPECT_NE(line.find(" alias " + std::string(c.shown) + " "), std::string::npos) << line;
  }
  SessionRecord huge;
  // Each of the three fields is 1 << 20 = 1,048,576 bytes, yet the line must stay under 2000
  // bytes, with the alias cut and marked by "...".
  huge.alias = std::string(1 << 20, 'A');
  huge.detail = std::string(1 << 20, 'D');
  huge.unsaved = {std::string(1 << 20, 'U')};
  const std::string line = FormatLogLine(huge);
  EXPECT_LT(line.size(), 2000u);
  EXPECT_NE(line.find(std::string(300, 'A') + "... "), std::string::npos);
  // This checks C0 bytes only; the final newline is the one allowed.
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 && c != '\n') << int(byte);
  }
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
  // 8 * 50 * 201 = 80,400 bytes means no line was lost or written twice.
  ASSERT_EQ(text.size(), 8u * 50u * 201u);
  // Stepping by 201 only lands on line starts if no two writes were interleaved, so every 200-byte
  // run must be one letter.
  for (std::size_t at = 0; at < text.size(); at += 201) {
    EXPECT_EQ(text.substr(at, 200), std::string(200, text[at])) << at;
    EXPECT_EQ(text[at + 200], '\n');
  }
  EXPECT_FALSE(AppendLogLine(folder / "no-such-folder" / "log", "x\n"));
}

// An application that could not be saved is kept whole: in the log line when the log
// takes it, else on standard error, else beside the log, else in the home folder; and
// the end says where.
TEST(DoorLog, AnUnsavedApplicationIsKeptWhereverItCanBe) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder / "home");
  // These are the raw bytes the form showed, while record.unsaved holds their text; a line in the
  // log quotes the text, and a file keeps these bytes with CRLF endings.
  const std::vector<std::string> lines = {std::string(77, '\xC4'), "Handle:  Munin", "BBS Name:  Caf\x82 \x9b" "2J",
                                          std::string(77, '\xC4')};
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
  // test process.
  std::signal(SIGXFSZ, SIG_IGN);
  struct Case {
    const char* what;
    std::string log;
    bool errors;       // standard error keeps text
    bool logAtLimit;   // the log is already at the file size limit
    std::string keptIn;  // "" for the log line; a prefix of the place otherwise
  };
  const std::string home = (folder / "home").string();
  // /dev/full fails every write, a missing folder gives no log at all, and a 2048-byte log under a
  // 2048-byte limit refuses any append; an empty home leaves nowhere to keep the application.
  const Case cases[] = {
      {"the log", (folder / "door.log").string(), true, false, ""},
      {"a full device", "/dev/full", true, false, "standard error"},
      {"the size limit", (folder / "door.log").string(), true, true, "standard error"},
      {"beside the log", (folder / "door.log").string(), false, true, (folder / "appgen-unsaved-").string()},
      {"the home folder", (folder / "missing" / "door.log").string(), false, false, home + "/appgen-unsaved-"},
      {"nowhere", "/dev/full", false, false, "nowhere"},
      {"not beside a device", "/dev/full", false, false, home + "/appgen-unsaved-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no log and an empty home, so a file left by an earlier case cannot be
    // mistaken for this one's.
    std::filesystem::remove(folder / "door.log");
    for (const auto& entry : std::filesystem::directory_iterator(folder / "home")) std::filesystem::remove(entry);
    int errors[2];
    // The pipe is non-blocking, and its write end is closed before the read, so the read returns
    // at once even when nothing was written.
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC | O_NONBLOCK), 0);
    SessionRecord record;
    record.alias = "Munin";
    record.end = SessionEnd::Error;
    record.code = 101;
    record.detail = "Runtime error 101 at FillOutApplication \"456-7890.123\".";
    record.unsaved = {"Handle:  Munin", "BBS Name:  Caf\u00e9 \u00a22J"};
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    if (c.logAtLimit) {
      testing::WriteFile(folder / "door.log", std::string(2048, 'x'));
      rlimit limit = previous;
      limit.rlim_cur = 2048;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Passing -1 stands for a standard error that cannot keep text.
    const std::string kept = LogSession(record, lines, UnsavedPlaces{c.log, c.errors ? errors[1] : -1, std::string(c.what) == "nowhere" ? "" : home});
    // The limit is restored right away so the test's own file reads and writes are not capped.
    setrlimit(RLIMIT_FSIZE, &previous);
    ::close(errors[1]);
    char buffer[4096];
    const ssize_t got = ::read(errors[0], buffer, sizeof buffer);
    const std::string said(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    ::close(errors[0]);
    // An empty result means the application went into the log line itself.
    if (c.keptIn.empty()) {
      EXPECT_EQ(kept, "");
      const std::string log = testing::ReadFile(c.log);
      EXPECT_NE(log.find(" unsaved \"Handle:  Munin\" \"BBS Name:  Caf\u00e9 \u00a22J\"\n"), std::string::npos) << log;
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_TRUE(kept.starts_with(c.keptIn)) << kept;
    if (kept == "standard error") {
      EXPECT_NE(said.find("Handle:  Munin\nBBS Name:  Caf\u00e9 \u00a22J\n"), std::string::npos) << said;
      EXPECT_NE(said.find("unsaved, kept in standard error"), std::string::npos) << said;
    } else if (kept != "nowhere") {
      EXPECT_EQ(testing::ReadFile(kept), lines[0] + "\r\nHandle:  Munin\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n");
    }
    // Wherever the log could still be written, it says where the application was kept.
    if (std::filesystem::exists(std::filesystem::path(c.log).parent_path()) && c.log != "/dev/full" && !c.logAtLimit) {
      EXPECT_NE(testing::ReadFile(c.log).find(" unsaved, kept in " + kept + "\n"), std::string::npos);
    }
    if (c.logAtLimit) {
      // A log at its limit must be left exactly as it was, with no part of a line added.
      EXPECT_EQ(testing::ReadFile(folder / "door.log"), std::string(2048, 'x')) << "no half line";
    }
  }
}

}  // namespace
}  // namespace appgen
