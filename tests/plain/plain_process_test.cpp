// Plain mode in the built program: `appgen --plain` on a pty, and the door for a caller
// whose drop file says ASCII, over telnet on an inherited socket. A whole conversation:
// the menu, a document paged to its end, the whole form, the exit; no escape byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door_process.h"
#include "hosts/door/telnet.h"
#include "testing/testing.h"

namespace appgen {
namespace {

using namespace std::chrono_literals;
using testing::DoorProcess;

// One side of a conversation: what was read (telnet taken off where there is telnet,
// which reads each CR LF as a CR).
class Caller {
 public:
  Caller(int fd, bool telnet) : fd_(fd), telnet_(telnet) {}

  // Reads until `prompt` (the end of what was read so far), then answers with `line`
  // and Enter.
  void Answer(const std::string& prompt, const std::string& line) {
    ReadTo(prompt);
    const std::string bytes = line + (telnet_ ? "\r\n" : "\r");
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `wanted` comes after what was waited for last.
  void ReadTo(const std::string& wanted) {
    while (transcript.find(wanted, waited_) == std::string::npos) {
      const std::string raw = DoorProcess::ReadUntil(fd_, wanted, 5s);
      if (raw.empty()) break;
      if (telnet_) {
        reader_.Decode(raw, transcript);
      } else {
        transcript += raw;
      }
    }
    const std::size_t found = transcript.find(wanted, waited_);
    ASSERT_NE(found, std::string::npos) << "never came: " << wanted << "\n"
                                        << transcript.substr(waited_);
    waited_ = found + wanted.size();
  }

  std::string transcript;

 private:
  int fd_;
  bool telnet_;
  TelnetFilter reader_;
  std::size_t waited_ = 0;
};

// The conversation; the caller ends at the exit screen's last words.
void Converse(Caller& caller) {
  const std::string menu = "Choose 1-4 or Q [";
  const std::string page = "B back [N]: ";
  caller.Answer(menu, "3");
  // The message bases, paged with Enter to the end.
  for (int k = 0; k < 40 && caller.transcript.find("(end) --") == std::string::npos; ++k)
    caller.Answer(page, "");
  ASSERT_NE(caller.transcript.find("(end) --"), std::string::npos);
  caller.Answer(page, "b");
  caller.Answer(menu, "1");
  for (int k = 1; k <= 20; ++k) {
    caller.Answer("Question " + std::to_string(k) + " of 20, ",
                  k == 13 ? "555-123-4567" : "answer " + std::to_string(k));
  }
  caller.ReadTo("saved as '123-4567.555'.");
  caller.Answer(menu, "q");
  caller.ReadTo("wire!");
}

void ExpectPlain(const std::string& transcript) {
  EXPECT_EQ(transcript.find('\x1b'), std::string::npos) << "an escape byte";
  EXPECT_NE(transcript.find("4. Leave"), std::string::npos);
  EXPECT_NE(transcript.find("Call The Following Boards For More Info:"), std::string::npos);
}

class PlainProcess : public ::testing::Test {
 protected:
  PlainProcess() { testing::CopyDataFiles(folder.path()); }
  testing::TempFolder folder;
};

TEST_F(PlainProcess, InATerminal) {
  DoorProcess run = DoorProcess::OnPty(folder.path(), {"--plain"}, 80, 24);
  ASSERT_GE(run.Master(), 0);
  Caller caller(run.Master(), false);
  Converse(caller);
  EXPECT_EQ(run.WaitExit(2000ms), 0);
  ExpectPlain(caller.transcript);
  EXPECT_NE(caller.transcript.find("-- Lines 1-22 --"), std::string::npos) << "pages of 24 rows";
  EXPECT_TRUE(std::filesystem::exists(folder / "123-4567.555"));
  EXPECT_EQ(run.Errors(), "");
}

TEST_F(PlainProcess, AsADoorForAnAsciiCallerOverTelnet) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // DOOR32.SYS: telnet socket, 9600 bit/s, emulation 0 (ASCII).
  testing::WriteFile(folder / "DOOR32.SYS", "2\r\n" + std::to_string(pair[1]) +
                                                "\r\n9600\r\nNevermore 1.0\r\n7\r\nMary Raven\r\n"
                                                "Munin\r\n50\r\n30\r\n0\r\n3\r\n");
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  DoorProcess door = DoorProcess::WithDescriptors(folder.path(), {"--door", "DOOR32.SYS"}, nothing,
                                                  nothing, pair[1]);
  ::close(pair[1]);
  ::close(nothing);
  Caller caller(pair[0], true);
  Converse(caller);
  const auto lastKey = std::chrono::steady_clock::now();
  EXPECT_EQ(door.WaitExit(2000ms), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - lastKey, 1s);
  ::close(pair[0]);
  ExpectPlain(caller.transcript);
  EXPECT_TRUE(std::filesystem::exists(folder / "123-4567.555"));
  const std::string log = testing::ReadFile(folder / "appgen-door.log");
  EXPECT_NE(log.find("123-4567.555"), std::string::npos) << log;
  EXPECT_EQ(door.Errors(), "");
}

TEST_F(PlainProcess, AsADoorWhenAskedOnTheCommandLine) {
  // An ANSI caller's drop file, but the sysop's --plain.
  testing::WriteFile(
      folder / "door32.sys",
      "0\r\n0\r\n38400\r\nNevermore 1.0\r\n7\r\nMary Raven\r\nMunin\r\n50\r\n30\r\n1\r\n3\r\n");
  DoorProcess door = DoorProcess::OnPty(folder.path(), {"--door", "door32.sys", "--plain"}, 80, 25);
  ASSERT_GE(door.Master(), 0);
  Caller caller(door.Master(), false);
  caller.Answer("Choose 1-4 or Q [", "q");
  caller.ReadTo("wire!");
  EXPECT_EQ(door.WaitExit(2000ms), 0);
  ExpectPlain(caller.transcript);
  EXPECT_EQ(door.Errors(), "");
}

}  // namespace
}  // namespace appgen
