// A door session on the hub over its socket, with the netmail options: the caller fills
// in the form, and after the session the application goes to the coordinator from the
// hub's address, the caller named in the text, and the log line says so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application_script.h"
#include "door_process.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::DoorProcess;

// Types the twenty answers at once (the door keeps what it has no room for yet), waits
// for the application to be saved as `saved`, then leaves the form and the program as a
// caller would; false when it was never saved.
bool AnswerAndLeave(int caller, const std::string& answers, const fs::path& saved) {
  const auto type = [&](std::string_view keys) {
    return ::write(caller, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  };
  if (!type(answers)) return false;
  const auto until = std::chrono::steady_clock::now() + 90s;
  while (!fs::exists(saved) && std::chrono::steady_clock::now() < until) DoorProcess::ReadUntil(caller, "never", 200ms);
  if (!fs::exists(saved)) return false;
  DoorProcess::ReadUntil(caller, "never", 4s);  // the closing message slides in
  type(" ");
  DoorProcess::ReadUntil(caller, "never", 1s);
  type("\x1b");
  DoorProcess::ReadUntil(caller, "never", 1s);
  type(" ");
  return true;
}

TEST(DoorNetmail, TheCallersApplicationGoesFromTheHubWithTheCallerNamed) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  fs::create_directory(folder / "netmail");
  ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);  // the MSGID's number, not in ~
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  testing::WriteFile(folder / "DOOR32.SYS",
                     "2\r\n" + std::to_string(pair[1]) +
                         "\r\n38400\r\nNevermore 1.0\r\n7\r\nMary Raven\r\nRavenous\r\n"
                         "50\r\n30\r\n1\r\n3\r\n");
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  DoorProcess door = DoorProcess::WithDescriptors(
      folder.path(),
      {"--door", "DOOR32.SYS", "--netmail", (folder / "netmail").string(), "--coordinator", "1:2/1",
       "--coordinator-name", "Munin", "--from", "1:2/5"},
      nothing, nothing, pair[1]);
  ::close(pair[1]);
  ::close(nothing);
  const int caller = pair[0];
  const auto type = [&](const std::string& keys) {
    ASSERT_EQ(::write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  DoorProcess::ReadUntil(caller, "\xff\xfd\x1f", 5s);
  type("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0"s);
  DoorProcess::ReadUntil(caller, "never", 3500ms);  // the title picture fades in
  type(" ");
  ASSERT_NE(DoorProcess::ReadUntil(caller, "Regulations", 10s).find("Regulations"),
            std::string::npos);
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
  ASSERT_TRUE(AnswerAndLeave(caller, answers, folder / "456-7890.123")) << "the form was never saved";
  DoorProcess::ReadUntil(caller, "never", 3s);
  ::close(caller);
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
      text.find("\rApplication of a caller of the door at 1:2/5\rCaller: Ravenous, node 3\r\r" +
                lines + '\0'),
      std::string::npos)
      << text;
  const std::string log = testing::ReadFile(folder / "appgen-door.log");
  EXPECT_NE(log.find(" node 3 alias Ravenous "), std::string::npos) << log;
  EXPECT_NE(log.find("sent 456-7890.123 to Munin at 1:2/1 as netmail message 2.msg in " +
                     (folder / "netmail").string()),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line";
}

// A door copied into its own folder without netmail.cfg, its netmail options naming no
// coordinator: the caller is told once that the application will be saved but not sent,
// the session runs and saves, the log says why, and nothing goes to standard error.
TEST(DoorNetmail, ADoorWhoseNetmailCannotWorkStillGreetsTheCallerAndSaves) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  fs::remove(folder / "netmail.cfg");
  fs::create_directory(folder / "netmail");
  testing::WriteFile(folder / "door32.sys", "0\n0\n38400\nNevermore 1.0\n7\nMary Raven\nRavenous\n50\n30\n1\n3\n");
  DoorProcess door = DoorProcess::OnPty(
      folder.path(), {"--door", "door32.sys", "--netmail", (folder / "netmail").string(), "--from", "1:2/5"}, 80, 25);
  const int caller = door.Master();
  const auto type = [&](const std::string& keys) {
    ASSERT_EQ(::write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };
  const std::string greeting = DoorProcess::ReadUntil(caller, "the sysop will see to it.", 10s);
  EXPECT_NE(greeting.find("Your application will be saved on this BBS, but it cannot be sent on to the network "
                          "from here now; the sysop will see to it."),
            std::string::npos)
      << greeting;
  DoorProcess::ReadUntil(caller, "never", 3500ms);  // the title picture fades in
  type(" ");
  ASSERT_NE(DoorProcess::ReadUntil(caller, "Regulations", 10s).find("Regulations"), std::string::npos);
  type("\x1b[B\x1b[B\r");
  std::string answers;
  for (int k = 1; k <= 20; ++k) answers += (k == 13 ? "123-456-7890"s : "answer " + std::to_string(k)) + '\r';
  ASSERT_TRUE(AnswerAndLeave(caller, answers, folder / "456-7890.123")) << "the form was never saved";
  EXPECT_EQ(door.WaitExit(30s), 0);
  EXPECT_EQ(door.Errors(), "");
  EXPECT_TRUE(fs::is_empty(folder / "netmail"));
  const std::string log = testing::ReadFile(folder / "appgen-door.log");
  EXPECT_NE(log.find(" normal saved 456-7890.123 netmail: not sent: --netmail needs the coordinator's address"),
            std::string::npos)
      << log;
}

// The sysop who prefers it refuses the call instead, with a sentence to the caller.
TEST(DoorNetmail, WithTheRefusalOptionTheCallerIsToldAndTheDoorEnds) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  fs::remove(folder / "netmail.cfg");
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
  const std::string log = testing::ReadFile(folder / "appgen-door.log");
  EXPECT_NE(log.find(" error 2 netmail: not sent: the outbound folder '" + (folder / "no-such-outbound").string() +
                     "' does not exist (refused without netmail)\n"),
            std::string::npos)
      << log;
}

// docs/door.md's settings file in the door's folder names where its applications go.
TEST(DoorNetmail, TheSettingsFileInTheDoorsFolderNamesTheCoordinator) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  testing::WriteFile(folder / "netmail.cfg", testing::DocumentBlock("door.md", "door netmail.cfg"));
  fs::create_directory(folder / "netmail");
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
