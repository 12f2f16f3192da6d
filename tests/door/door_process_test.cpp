// appgen --door as a BBS runs it: on a pty the caller hangs up in the middle of the form;
// on an inherited socket with telnet; with drop files and handles that cannot be used.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>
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

// The answers of a whole application, the BBS number 13th.
std::vector<std::string> Answers(const std::string& number) {
  return {"Munin", "Mary Raven", "42", "1 Main Street", "Raventon", "ST", "12345", "555-0100",
          "Hub", "1:2/3", "none", "The Roost", number, "2", "100", "Nevermore", "33600",
          "Modem", "1 GB", "Mailer"};
}

// A caller's keys from the title to the saved application, typed ahead all at once.
std::string ApplicationKeys(const std::string& number) {
  std::string keys = " \x1b[B\x1b[B\r";
  for (const std::string& answer : Answers(number)) keys += answer + "\r";
  return keys;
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
  // Typed ahead: the title picture takes its key once it has faded in.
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
  DoorProcess::ReadUntil(door.Master(), "never", 1500ms);  // the answers are taken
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
  // The title picture's key at once: it waits while the picture fades in.
  ASSERT_EQ(::write(caller, " ", 1), 1);
  std::string wire = greeting + DoorProcess::ReadUntil(caller, "Regulations", 10s);
  EXPECT_NE(wire.find("Regulations"), std::string::npos) << "the key after the size was taken";
  // Garbage, a telnet command and a truncated escape sequence are taken in stride.
  const std::string junk = "\xff\xf1\x1b[99;\x1b[B";
  ASSERT_EQ(::write(caller, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  wire += DoorProcess::ReadUntil(caller, "never", 1500ms);  // all the door makes of them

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

// A door run that ends at once (a broken drop file) with standard output a pipe: its
// exit code (-1 if it did not end within five seconds) and what the caller was told.
struct QuickRun {
  int code = -1;
  std::string said;
  std::string errors;
};
QuickRun RunQuickly(const std::filesystem::path& folder, const std::vector<std::string>& args, int inherited) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return {};
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  DoorProcess door = DoorProcess::WithDescriptors(folder, args, nothing, output[1], inherited);
  ::close(output[1]);
  ::close(nothing);
  QuickRun run;
  run.code = door.WaitExit(5000ms);
  run.said = DoorProcess::ReadUntil(output[0], "\n", 500ms);
  ::close(output[0]);
  run.errors = door.Errors();
  return run;
}

// A handle that is a socket but no caller's connection (listening, or datagrams) is
// refused as not an open socket, not taken for a hang-up.
TEST_F(DoorProcessTest, OnlyAConnectedStreamSocketIsACallersHandle) {
  const struct {
    const char* what;
    int type;
    bool listen;
  } cases[] = {{"listening", SOCK_STREAM, true}, {"UDP", SOCK_DGRAM, false}, {"unconnected", SOCK_STREAM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder / "appgen-door.log");
    const int socket = ::socket(AF_INET, c.type | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (c.listen) {
      ASSERT_EQ(::listen(socket, 1), 0);
    }
    testing::WriteFile(folder / "door32.sys", Door32(2, socket));
    const QuickRun run = RunQuickly(folder.path(), {"--door", "door32.sys"}, socket);
    ::close(socket);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(Log().find("(The handle " + std::to_string(socket) + " is not an open socket.)"), std::string::npos)
        << Log();
  }
}

// The log is a regular file: a FIFO or a device in its place, or a link that --log did
// not name, ends the door at once with code 2 (the caller told, one line on standard
// error), writing nowhere; a link that --log names is followed.
TEST_F(DoorProcessTest, TheLogIsARegularFileOrTheDoorDoesNotRun) {
  testing::TempFolder elsewhere;
  const std::filesystem::path target = elsewhere / "real.log";
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> logArgs;
    bool runs;
    const char* says;
  } cases[] = {
      {"FIFO", [&] { ::mkfifo((folder / "appgen-door.log").c_str(), 0600); }, {}, false, "is a FIFO"},
      {"device", [] {}, {"--log", "/dev/null"}, false, "is a device"},
      {"link", [&] { std::filesystem::create_symlink(target, folder / "appgen-door.log"); }, {}, false,
       "is a symbolic link"},
      {"named link", [&] { std::filesystem::create_symlink(target, folder / "named.log"); }, {"--log", "named.log"},
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder / "appgen-door.log");
    std::filesystem::remove(folder / "named.log");
    std::filesystem::remove(target);
    c.prepare();
    testing::WriteFile(folder / "door32.sys", "0\r\n0\r\nx\r\n");  // too short: ends at once
    std::vector<std::string> args = {"--door", "door32.sys"};
    args.insert(args.end(), c.logArgs.begin(), c.logArgs.end());
    const QuickRun run = RunQuickly(folder.path(), args, -1);
    EXPECT_EQ(run.code, 2);
    if (c.runs) {
      EXPECT_NE(testing::ReadFile(target).find("The drop file door32.sys is too short"), std::string::npos);
      EXPECT_EQ(run.errors, "");
      continue;
    }
    EXPECT_EQ(run.said, "This door cannot keep its log; please tell the sysop.\r\n");
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

// A fault (SIGSEGV and its kind), or any other signal whose default action ends the
// process, in a door puts the caller's terminal back as the door's own end does (the
// BBS's screen, the line's modes), then ends as the signal.
TEST_F(DoorProcessTest, AFaultLeavesTheCallersTerminalAsTheDoorFoundIt) {
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGSTKFLT, SIGPWR, SIGIO,
                           SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    testing::WriteFile(folder / "door32.sys", Door32(0, 0));
    DoorProcess door = DoorProcess::OnPty(folder.path(), {"--door", "door32.sys"}, 80, 25);
    ASSERT_GE(door.Master(), 0);
    // The door has started once it draws its first screen: its terminal raw, and what a
    // fault's handler sends prepared from what went before.
    ASSERT_NE(DoorProcess::ReadUntil(door.Master(), "\x1b[2J", 10s).find("\x1b[2J"), std::string::npos);
    termios modes{};
    ASSERT_EQ(::tcgetattr(door.Master(), &modes), 0);
    EXPECT_EQ(modes.c_lflag & ICANON, 0u) << "raw while the door runs";
    ASSERT_EQ(::kill(door.Pid(), signal), 0);
    const std::string after = DoorProcess::ReadUntil(door.Master(), "\x1b[2J\x1b[?25h", 2000ms);
    EXPECT_EQ(door.WaitExit(2000ms), 128 + signal);
    EXPECT_NE(after.find("\x1b[0m\x1b[?7h\x1b[H\x1b[2J\x1b[?25h"), std::string::npos) << after.size();
    ASSERT_EQ(::tcgetattr(door.Master(), &modes), 0);
    EXPECT_NE(modes.c_lflag & ICANON, 0u) << "the line's modes back";
  }
}

// A DOOR.SYS for node 5 with `seconds` left.
std::string DoorSys(int seconds) {
  std::string text;
  for (int line = 1; line <= 52; ++line) {
    const char* fields[] = {"COM0:", "", "", "5", "", "", "", "", "", "Mary Raven", "", "", "", "", "", "", "", "",
                            "1",     "GR"};
    text += line == 18 ? std::to_string(seconds) : line <= 20 ? fields[line - 1] : line == 36 ? "Munin" : "";
    text += "\r\n";
  }
  return text;
}

// A caller (or a BBS's pipe) that stops reading cannot hold the node: with the door's
// output full, the time left, SIGTERM and SIGHUP still end the session within a second
// of being due, with its log line and no application.
TEST_F(DoorProcessTest, ACallerWhoStopsReadingCannotHoldTheDoor) {
  constexpr int kSecondsLeft = 3;
  const struct {
    const char* what;
    bool socket;
    int signal;  // 0: the time left runs out
    int code;
    const char* logged;
  } cases[] = {
      {"pipe, time", false, 0, 110, " time\n"},
      {"socket, time", true, 0, 110, " time\n"},
      {"pipe, SIGTERM", false, SIGTERM, 143, " error 143\n"},
      {"socket, SIGHUP", true, SIGHUP, 129, " hang-up\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder / "appgen-door.log");
    testing::WriteFile(folder / "door.sys", DoorSys(kSecondsLeft));
    int in[2];
    int out[2];
    std::vector<std::string> args = {"--door", "door.sys"};
    int inherited = -1;
    if (c.socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out), 0);
      const int small = 4096;
      ::setsockopt(out[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      ::setsockopt(out[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      in[1] = -1;
      inherited = out[1];
      args.insert(args.end(), {"--socket", std::to_string(out[1])});
    } else {
      ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
      ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
      ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    }
    DoorProcess door = DoorProcess::WithDescriptors(folder.path(), args, in[0], out[1], inherited);
    ::close(in[0]);
    ::close(out[1]);
    // The second under test is the door's own: ahead of the compilers of a shared machine
    // (where the test may raise it), which would otherwise eat it. A door held by its
    // caller is late by seconds at any priority.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(door.Pid()), -10);
    // The door's time runs from its start, seen here as its first bytes (a loaded machine
    // can take a second or more to start it); then the caller reads no more.
    ASSERT_FALSE(DoorProcess::ReadUntil(out[0], "\x1b", 10s).empty()) << "the door never started";
    auto due = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsLeft);
    if (c.signal != 0) {
      std::this_thread::sleep_for(1500ms);  // the output is full by now
      due = std::chrono::steady_clock::now();
      ASSERT_EQ(::kill(door.Pid(), c.signal), 0);
    }
    const int code = door.WaitExit(6000ms);
    const auto late = std::chrono::steady_clock::now() - due;
    EXPECT_EQ(code, c.code);
    EXPECT_LT(late, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms late";
    EXPECT_NE(Log().find(" node 5 alias Munin "), std::string::npos) << Log();
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    EXPECT_EQ(MadeFiles(folder.path()), (std::set<std::string>{"appgen-door.log", "door.sys"}));
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
  }
}

// A save that fails (the file size limit below the application's size) while the log
// still takes a line: the log line holds every answer and ends the line.
TEST_F(DoorProcessTest, AnApplicationThatCannotBeSavedIsInTheLogLine) {
  testing::WriteFile(folder / "door32.sys", Door32(0, 0));
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limit = previous;
  limit.rlim_cur = 2048;
  std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  DoorProcess door = DoorProcess::OnPty(folder.path(), {"--door", "door32.sys"}, 80, 25);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ASSERT_GE(door.Master(), 0);
  const std::string keys = ApplicationKeys("123-456-7890");
  ASSERT_EQ(::write(door.Master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  std::string seen;
  for (int waited = 0; waited < 60 && !seen.ends_with("never"); ++waited) {
    seen += DoorProcess::ReadUntil(door.Master(), "Runtime error", 1000ms);
    if (seen.find("Runtime error") != std::string::npos) break;
  }
  EXPECT_EQ(door.WaitExit(5000ms), 101);
  const std::string log = Log();
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one whole line: " << log;
  for (const std::string& answer : Answers("123-456-7890"))
    EXPECT_NE(log.find(answer + "\""), std::string::npos) << answer << " in " << log;
  EXPECT_NE(log.find(" unsaved \"Handle:  Munin\""), std::string::npos) << log;
  EXPECT_EQ(MadeFiles(folder.path()), std::set<std::string>{"appgen-door.log"});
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
  // The title picture's key typed ahead: it waits while the picture fades in.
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
