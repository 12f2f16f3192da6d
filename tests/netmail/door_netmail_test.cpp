// A door session on the hub over its socket, with the netmail options: the caller fills
// in the form, and after the session the application goes to the coordinator from the
// hub's address, the caller named in the text, and the log line says so.

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "application_script.h"
#include "door_process.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::DoorProcess;

// A caller on the door's socket who fills in the form (number 123-456-7890) and leaves
// the program; the door goes on to send the application once the caller's last key is
// in. The caller's end of the socket is `caller`; `greeting` what came before the
// door's telnet negotiation.
struct CallerSession {
  DoorProcess door;
  int caller = -1;
  std::string greeting;
};

CallerSession RunCaller(const fs::path& folder, const std::string& alias, const std::vector<std::string>& netmail) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("no socket pair");
  testing::WriteFile(folder / "DOOR32.SYS",
                     "2\r\n" + std::to_string(pair[1]) +
                         "\r\n38400\r\nNevermore 1.0\r\n7\r\nMary Raven\r\n" + alias + "\r\n"
                         "50\r\n30\r\n1\r\n3\r\n");
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> args = {"--door", "DOOR32.SYS"};
  args.insert(args.end(), netmail.begin(), netmail.end());
  CallerSession session{DoorProcess::WithDescriptors(folder, args, nothing, nothing, pair[1]), pair[0], {}};
  ::close(pair[1]);
  ::close(nothing);
  const int caller = pair[0];
  const auto type = [&](const std::string& keys) {
    EXPECT_EQ(::write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  session.greeting = DoorProcess::ReadUntil(caller, "\xff\xfd\x1f", 5s);
  type("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);
  type(" ");  // typed ahead: the title picture takes it once it has faded in
  EXPECT_NE(DoorProcess::ReadUntil(caller, "Regulations", 10s).find("Regulations"), std::string::npos);
  type("\x1b[B\x1b[B\r");
  // All the answers at once: the door keeps what it has no room for yet.
  std::string answers;
  for (int k = 1; k <= 20; ++k) {
    answers += k == 10   ? "none"s
               : k == 12 ? "Nevermore"s
               : k == 13 ? "123-456-7890"s
                         : "answer " + std::to_string(k);
    answers += '\r';
  }
  type(answers);
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (!fs::exists(folder / "456-7890.123") && std::chrono::steady_clock::now() < until) {
    DoorProcess::ReadUntil(caller, "never", 200ms);
  }
  EXPECT_TRUE(fs::exists(folder / "456-7890.123")) << "the form was never saved";
  DoorProcess::ReadUntil(caller, "never", 4s);  // the closing message slides in
  // A moment between the keys, as a caller's: a lone Esc is told from a sequence only
  // after a moment, and the exit marquee takes its key once it runs.
  type(" ");
  DoorProcess::ReadUntil(caller, "never", 1s);
  type("\x1b");
  DoorProcess::ReadUntil(caller, "never", 1s);
  type(" ");
  return session;
}

class DoorNetmail : public ::testing::Test {
 protected:
  DoorNetmail() {
    testing::CopyDataFiles(folder.path());
    fs::create_directory(folder / "netmail");
    fs::create_directory(folder / "outb");
  }
  std::string Log() const { return testing::ReadFile(folder / "appgen-door.log"); }
  testing::TempFolder folder;
};

TEST_F(DoorNetmail, TheCallersApplicationGoesFromTheHubWithTheCallerNamed) {
  // The alias as a hostile caller may set it: ESC, an OSC, a raw CSI (9Bh), SOH.
  CallerSession session = RunCaller(folder.path(), "Raven\x1b[2J\x1b]0;x\x07\x9b" "2J\x01ous",
                                     {"--netmail", (folder / "netmail").string(), "--coordinator", "1:2/1",
                                      "--coordinator-name", "Munin", "--from", "1:2/5"});
  DoorProcess& door = session.door;
  DoorProcess::ReadUntil(session.caller, "never", 3s);
  ::close(session.caller);
  EXPECT_EQ(door.WaitExit(30s), 0);
  EXPECT_EQ(door.Errors(), "");

  const std::string saved = testing::ReadFile(folder / "456-7890.123");
  const std::string message = testing::ReadFile(folder / "netmail/2.msg");
  ASSERT_GT(message.size(), 190u);
  EXPECT_EQ(message.substr(0, 11), "Mary Raven"s + '\0');
  EXPECT_EQ(message.substr(36, 6), "Munin"s + '\0');
  EXPECT_EQ(message.substr(72, 23), "Application: Nevermore"s + '\0');
  const std::string text = message.substr(190);
  EXPECT_NE(text.find("\x01INTL 1:2/1 1:2/5\r\x01MSGID: 1:2/5 "), std::string::npos) << text;
  std::string lines;
  for (std::size_t at = 0; at < saved.size();) {
    const std::size_t end = saved.find("\r\n", at);
    lines += saved.substr(at, end - at) + '\r';
    at = end + 2;
  }
  EXPECT_NE(
      text.find("\rApplication of a caller of the door at 1:2/5\r"
                "Caller: Raven\\x1b[2J\\x1b]0;x\\x07\\x9b2J\\x01ous, node 3\r\r" +
                lines + '\0'),
      std::string::npos)
      << text;
  const std::string log = Log();
  EXPECT_NE(log.find(" node 3 alias Raven\\x1b[2J\\x1b]0;x\\x07\\x9b2J\\x01ous "), std::string::npos) << log;
  EXPECT_NE(log.find("sent 456-7890.123 to Munin at 1:2/1 as netmail message 2.msg in " +
                     (folder / "netmail").string()),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line";
}

}  // namespace
}  // namespace appgen

namespace appgen {
namespace {

// While the door waits for the coordinator's node, held by a running mailer, the caller
// hangs up or a signal comes to end the door: the wait ends at once, the application
// stays saved, and the log line says the netmail was not sent, why, and where the
// application is. The mailer's lock is left alone.
TEST_F(DoorNetmail, AHangUpOrASignalEndsTheWaitForABusyNodeWithItsLogLine) {
  const struct {
    const char* what;
    int signal;  // 0: the caller hangs up
    int code;
    const char* end;
    const char* why;
  } cases[] = {
      {"hang-up", 0, 0, " normal ", "was given up: the caller hung up"},
      {"SIGTERM", SIGTERM, 128 + SIGTERM, " error 143 ", "was given up: the door was ended by SIGTERM"},
  };
  const std::string mailer = std::to_string(::getpid()) + "\n";  // a lock whose process runs
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "appgen-door.log");
    fs::remove(folder / "456-7890.123");
    testing::WriteFile(folder / "outb/00020001.bsy", mailer);
    CallerSession session = RunCaller(folder.path(), "Ravenous",
                                      {"--outbound", (folder / "outb").string(), "--coordinator", "1:2/1",
                                       "--coordinator-name", "Munin", "--from", "1:2/5"});
    DoorProcess::ReadUntil(session.caller, "never", 2s);  // the session is over: the door waits
    ASSERT_EQ(Log(), "") << "still waiting for the node";
    const auto due = std::chrono::steady_clock::now();
    if (c.signal != 0) {
      ::kill(session.door.Pid(), c.signal);
    } else {
      ::close(std::exchange(session.caller, -1));
    }
    EXPECT_EQ(session.door.WaitExit(5s), c.code);
    EXPECT_LT(std::chrono::steady_clock::now() - due, 1s);
    if (session.caller >= 0) ::close(session.caller);
    const std::string log = Log();
    EXPECT_NE(log.find(" node 3 alias Ravenous "), std::string::npos) << log;
    EXPECT_NE(log.find(c.end), std::string::npos) << log;
    EXPECT_NE(log.find("netmail: 456-7890.123 was not sent to Munin at 1:2/1: the wait for the busy lock " +
                       (folder / "outb/00020001.bsy").string() + " " + c.why +
                       "; the application is saved as " + (folder / "456-7890.123").string()),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(folder / "456-7890.123"));
    EXPECT_EQ(testing::ReadFile(folder / "outb/00020001.bsy"), mailer);
    EXPECT_FALSE(fs::exists(folder / "outb/00020001.out"));
  }
}

// A door copied into its own folder without netmail.cfg, its netmail options naming no
// coordinator: the caller is told once that the application will be saved but not sent,
// the session runs and saves, the log says why, and nothing goes to standard error.
TEST_F(DoorNetmail, ADoorWhoseNetmailCannotWorkStillGreetsTheCallerAndSaves) {
  fs::remove(folder / "netmail.cfg");
  CallerSession session =
      RunCaller(folder.path(), "Ravenous", {"--netmail", (folder / "netmail").string(), "--from", "1:2/5"});
  EXPECT_NE(session.greeting.find("Your application will be saved on this BBS, but it cannot be sent on to the "
                                  "network from here now; the sysop will see to it.\r\n"),
            std::string::npos)
      << session.greeting;
  DoorProcess::ReadUntil(session.caller, "never", 3s);
  ::close(session.caller);
  EXPECT_EQ(session.door.WaitExit(30s), 0);
  EXPECT_EQ(session.door.Errors(), "");
  EXPECT_TRUE(fs::exists(folder / "456-7890.123"));
  EXPECT_TRUE(fs::is_empty(folder / "netmail"));
  EXPECT_NE(Log().find(" normal saved 456-7890.123 netmail: not sent: --netmail needs the coordinator's address"),
            std::string::npos)
      << Log();
}

// The sysop who prefers it refuses the call instead, with a sentence to the caller.
TEST_F(DoorNetmail, WithTheRefusalOptionTheCallerIsToldAndTheDoorEnds) {
  testing::WriteFile(folder / "door32.sys", "0\n0\n38400\nNevermore 1.0\n7\nMary Raven\nRavenous\n50\n30\n1\n3\n");
  DoorProcess door = DoorProcess::OnPty(folder.path(),
                                        {"--door", "door32.sys", "--outbound", (folder / "no-such-outbound").string(),
                                         "--from", "1:2/5", "--refuse-without-netmail"},
                                        80, 25);
  const std::string said = DoorProcess::ReadUntil(door.Master(), "tell the sysop.", 10s);
  EXPECT_NE(said.find("This door cannot send applications to the network now; please try again later or tell the "
                      "sysop."),
            std::string::npos)
      << said;
  EXPECT_EQ(door.WaitExit(10s), 2);
  EXPECT_EQ(door.Errors(), "");
  EXPECT_NE(Log().find(" error 2 netmail: not sent: the outbound folder '" + (folder / "no-such-outbound").string() +
                       "' does not exist (refused without netmail)\n"),
            std::string::npos)
      << Log();
}

// docs/door.md's settings file in the door's folder names where its applications go.
TEST_F(DoorNetmail, TheSettingsFileInTheDoorsFolderNamesTheCoordinator) {
  testing::WriteFile(folder / "netmail.cfg", testing::DocumentBlock("door.md", "door netmail.cfg"));
  ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
  testing::WriteFile(folder / "keys", testing::FormScript("1:2/3"));
  const auto run = testing::RunAppgenWith(
      folder.path(), {"--script", "keys", "--netmail", (folder / "netmail").string(), "--from", "93:100/1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.errors.find("appgen: sent 456-7890.123 to Munin at 93:100/2 as netmail message 2.msg"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace appgen
