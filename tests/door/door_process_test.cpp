// appgen --door as a BBS runs it: on a pty the caller hangs up in the middle of the form;
// on an inherited socket with telnet; with drop files and handles that cannot be used.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <regex>
#include <vector>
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
                                       "computer.fnt", "corvo.txt", "bases.txt", "netmail.cfg",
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

// Two nodes of a BBS run the door in one folder and their callers save at the same
// moment: each session's log line names the file that holds its own caller's answers,
// whether the numbers differ or a later save of the same number has moved the earlier
// application aside as a backup. (Both cases at once: the form's prompts take their
// real time.)
TEST_F(DoorProcessTest, TwoNodesSavingAtOnceEachLogTheirOwnApplication) {
  struct Case {
    const char* name;
    std::array<const char*, 2> numbers;
    testing::TempFolder folder;
    std::vector<DoorProcess> doors;
  };
  std::array<Case, 2> cases{Case{"different numbers", {"123-456-7890", "123-456-7891"}, {}, {}},
                            Case{"the same number", {"123-456-7890", "123-456-7890"}, {}, {}}};
  const std::array<std::string, 2> aliases = {"Huginn", "Munin"};
  for (Case& c : cases) {
    testing::CopyDataFiles(c.folder.path());
    for (int node = 0; node < 2; ++node) {
      // Each node's drop file in a folder of its own, as BBS packages keep them.
      const std::string nodeFolder = "node" + std::to_string(node + 1);
      std::filesystem::create_directory(c.folder / nodeFolder);
      testing::WriteFile(c.folder / nodeFolder / "door32.sys",
                         "0\r\n0\r\n38400\r\nNevermore 1.0\r\n7\r\nMary Raven\r\n" + aliases[node] +
                             "\r\n50\r\n30\r\n1\r\n" + std::to_string(node + 1) + "\r\n");
      c.doors.push_back(DoorProcess::OnPty(c.folder.path(), {"--door", nodeFolder + "/door32.sys"}, 80, 25));
      ASSERT_GE(c.doors.back().Master(), 0);
    }
  }
  const auto type = [](DoorProcess& door, const std::string& keys) {
    ASSERT_EQ(::write(door.Master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  const auto drain = [&](std::chrono::milliseconds time) {
    for (Case& c : cases)
      for (DoorProcess& door : c.doors) DoorProcess::ReadUntil(door.Master(), "never", time);
  };
  drain(3500ms);  // the title picture fades in
  for (Case& c : cases)
    for (DoorProcess& door : c.doors) {
      type(door, " ");
      ASSERT_NE(DoorProcess::ReadUntil(door.Master(), "Regulations", 10s).find("Regulations"),
                std::string::npos);
      type(door, "\x1b[B\x1b[B\r");
    }
  // Both callers of a case type all twenty answers at once.
  for (Case& c : cases)
    for (int node = 0; node < 2; ++node) {
      std::string answers;
      for (int k = 1; k <= 20; ++k)
        answers += (k == 1 ? aliases[node] : k == 13 ? c.numbers[node] : "answer " + std::to_string(k)) + "\r";
      type(c.doors[node], answers);
    }
  // Both applications saved (the second of one number moves the first aside).
  const auto applications = [](const Case& c) {
    return std::ranges::count_if(MadeFiles(c.folder.path()),
                                 [](const std::string& name) { return name.starts_with("456-789"); });
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((applications(cases[0]) < 2 || applications(cases[1]) < 2) &&
         std::chrono::steady_clock::now() < deadline)
    drain(100ms);
  drain(300ms);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (DoorProcess& door : c.doors) {
      door.CloseMaster();
      EXPECT_EQ(door.WaitExit(2000ms), 129);
      EXPECT_EQ(door.Errors(), "");
    }
    const std::string log = testing::ReadFile(c.folder / "appgen-door.log");
    for (int node = 0; node < 2; ++node) {
      const std::regex line(" node " + std::to_string(node + 1) + " alias " + aliases[node] +
                            " .* saved ([^ \n]+)\n");
      std::smatch found;
      ASSERT_TRUE(std::regex_search(log, found, line)) << log;
      const std::string saved = testing::ReadFile(c.folder / found[1].str());
      EXPECT_NE(saved.find("Handle:  " + aliases[node] + "\r\n"), std::string::npos)
          << found[1] << " holds another caller's application:\n" << saved;
    }
  }
}

}  // namespace
}  // namespace appgen
