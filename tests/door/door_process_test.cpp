// appgen --door as a BBS runs it: on a pty the caller hangs up in the middle of the form;
// on an inherited socket with telnet; with drop files and handles that cannot be used.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "door_process.h"
#include "hosts/door/telnet.h"
#include "stream_check.h"
#include "testing/testing.h"
#include "vterm_screen.h"

namespace appgen {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::DoorProcess;

std::string Door32(int commType, int handle, int emulation = 1) {
  return std::to_string(commType) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nNevermore 1.0\r\n7\r\nMary Raven\r\nMunin\r\n50\r\n30\r\n" +
         std::to_string(emulation) + "\r\n3\r\n";
}

// The folder's files other than the data files and the drop file.
std::set<std::string> MadeFiles(const std::filesystem::path& folder) {
  std::set<std::string> made;
  const std::set<std::string> given = {"corvo.dat",    "corvo.pal", "broadway.fnt",
                                       "computer.fnt", "corvo.txt", "bases.txt",
                                       "door32.sys",   "DOOR32.SYS"};
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!given.contains(name)) made.insert(name);
  }
  return made;
}

class DoorProcessTest : public ::testing::Test {
 protected:
  DoorProcessTest() { testing::CopyDataFiles(folder.path()); }
  std::string Log() { return testing::ReadFile(folder / "appgen-door.log"); }
  testing::TempFolder folder;
};

TEST_F(DoorProcessTest, HangingUpInTheFormEndsWithinASecondAndLeavesNoFile) {
  testing::WriteFile(folder / "door32.sys", Door32(0, 0));
  DoorProcess door = DoorProcess::OnPty(folder.path(), {"--door", "door32.sys"}, 80, 25);
  ASSERT_GE(door.Master(), 0);
  DoorProcess::ReadUntil(door.Master(), "never", 3500ms);  // the title picture fades in
  ASSERT_EQ(::write(door.Master(), " ", 1), 1);
  const std::string title = DoorProcess::ReadUntil(door.Master(), "Regulations", 10s);
  ASSERT_NE(title.find("Regulations"), std::string::npos) << "the menu never came";
  EXPECT_EQ(title.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  const auto type = [&](const std::string& keys) {
    ASSERT_EQ(::write(door.Master(), keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  };
  type("\x1b[B\x1b[B\r");
  DoorProcess::ReadUntil(door.Master(), "never", 1500ms);  // the first question slides in
  type("Munin\rMary Raven\r42\r");
  DoorProcess::ReadUntil(door.Master(), "never", 1500ms);
  const auto hungUp = std::chrono::steady_clock::now();
  door.CloseMaster();
  EXPECT_EQ(door.WaitExit(1000ms), 129);
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 1s);
  EXPECT_EQ(MadeFiles(folder.path()), std::set<std::string>{"appgen-door.log"})
      << "no application, no temporary";
  EXPECT_NE(Log().find(" node 3 alias Munin "), std::string::npos) << Log();
  EXPECT_NE(Log().find(" hang-up\n"), std::string::npos) << Log();
  EXPECT_EQ(door.Errors(), "");
}

TEST_F(DoorProcessTest, ASocketCarriesTelnetBothWays) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  testing::WriteFile(folder / "DOOR32.SYS", Door32(2, pair[1]));
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  DoorProcess door = DoorProcess::WithDescriptors(folder.path(), {"--door", "DOOR32.SYS"},
                                                  nothing, nothing, pair[1]);
  ::close(pair[1]);
  ::close(nothing);
  const int caller = pair[0];
  // The greeting first; then the caller agrees and tells its size.
  const std::string greeting = DoorProcess::ReadUntil(caller, "\xff\xfd\x1f", 5s);
  EXPECT_TRUE(greeting.starts_with(TelnetFilter::Greeting())) << greeting.substr(0, 12);
  const std::string answer =
      "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s;
  ASSERT_EQ(::write(caller, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  std::string wire = greeting + DoorProcess::ReadUntil(caller, "never", 3500ms);
  ASSERT_EQ(::write(caller, " ", 1), 1);
  wire += DoorProcess::ReadUntil(caller, "Regulations", 10s);
  EXPECT_NE(wire.find("Regulations"), std::string::npos) << "the key after the size was taken";
  // Garbage, a telnet command and a truncated escape sequence are taken in stride.
  const std::string junk = "\xff\xf1\x1b[99;\x1b[B";
  ASSERT_EQ(::write(caller, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  wire += DoorProcess::ReadUntil(caller, "never", 1500ms);

  TelnetFilter reader;
  std::string bytes;
  reader.Decode(wire, bytes);
  // The start-up probe asks what the terminal is, once; all else is plain ANSI.
  const std::size_t probe = bytes.find("\x1b[c");
  ASSERT_NE(probe, std::string::npos);
  bytes.erase(probe, 3);
  EXPECT_EQ(bytes.find("\x1b[c"), std::string::npos);
  const testing::CheckedStream checked = testing::CheckStream(bytes, OutputEncoding::Cp437);
  EXPECT_EQ(checked.faults, std::vector<std::string>{});
  EXPECT_EQ(testing::OutsideTheBbsSubset(bytes), "");
  testing::VtermScreen screen(80, 25);
  screen.Feed(checked.utf8);
  std::string shown;
  for (int row = 0; row < 25; ++row) shown += screen.RowText(row) + "\n";
  EXPECT_NE(shown.find("View Rules and Regulations"), std::string::npos) << shown;

  const auto hungUp = std::chrono::steady_clock::now();
  ::close(caller);
  EXPECT_EQ(door.WaitExit(1000ms), 129);
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 1s);
  EXPECT_NE(Log().find(" hang-up\n"), std::string::npos) << Log();
  EXPECT_EQ(door.Errors(), "");
}

TEST_F(DoorProcessTest, UnusableDropFilesAndHandlesGetOneSentenceAndExitCode2) {
  struct Case {
    const char* what;
    std::string dropFile;  // written to door32.sys unless empty
    const char* says;      // to the caller on standard output, and in the log
    bool toCaller;
  };
  const Case cases[] = {
      {"missing", "", "The drop file door32.sys is missing.", true},
      {"garbled", "0\r\n0\r\nx\r\n", "The drop file door32.sys is too short", true},
      {"not a socket", Door32(2, 63), "The handle 63 is not an open socket.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder / "door32.sys");
    std::filesystem::remove(folder / "appgen-door.log");
    if (!c.dropFile.empty()) testing::WriteFile(folder / "door32.sys", c.dropFile);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    DoorProcess door = DoorProcess::WithDescriptors(folder.path(), {"--door", "door32.sys"},
                                                    nothing, output[1], -1);
    ::close(output[1]);
    ::close(nothing);
    EXPECT_EQ(door.WaitExit(5000ms), 2);
    const std::string said = DoorProcess::ReadUntil(output[0], "\n", 1000ms);
    ::close(output[0]);
    if (c.toCaller) {
      EXPECT_TRUE(said.starts_with(c.says)) << said;
      EXPECT_TRUE(said.ends_with(".\r\n")) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << "one sentence";
    } else {
      EXPECT_EQ(said, "");
    }
    const std::string log = Log();
    EXPECT_NE(log.find(" error 2 ("), std::string::npos) << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line";
    EXPECT_EQ(door.Errors(), "");
  }
}

}  // namespace
}  // namespace appgen
