// Signals to the program running in a real terminal (a pseudo-terminal the test holds):
// whatever ends the process, the terminal is left as it was found.

#include <pty.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace appgen {
namespace {

using Clock = std::chrono::steady_clock;

class TerminalRun {
 public:
  explicit TerminalRun(const std::filesystem::path& folder) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 50;
    child_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (child_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(200);
      ::setenv("TERM", "xterm-256color", 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(APPGEN_BINARY, "appgen", "--terminal", static_cast<char*>(nullptr));
      ::_exit(202);
    }
  }
  ~TerminalRun() {
    if (child_ > 0 && !ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool Started() const { return child_ > 0; }

  // Reads what the program writes until `text` has come, or the time is up.
  bool ReadUntil(std::string_view text, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() > end || !ReadSome(100)) return false;
    }
    return true;
  }

  // Reads everything until the program has ended; false if it does not end in time.
  bool WaitForEnd(std::chrono::seconds limit, bool reading) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (reading) ReadSome(50);
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (::waitpid(child_, &status_, WNOHANG) == child_) {
        ended_ = true;
        if (reading) while (ReadSome(50)) {
          }
        return true;
      }
    }
    return false;
  }

  // The terminal's modes as the program left them.
  termios Modes() const {
    termios modes{};
    ::tcgetattr(master_, &modes);
    return modes;
  }

  pid_t Pid() const { return child_; }
  int Status() const { return status_; }
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome(int milliseconds) {
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO: the program's side has closed
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  int status_ = 0;
  bool ended_ = false;
  std::string output_;
};

bool Cooked(const termios& modes) {
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

class TerminalSignals : public ::testing::Test {
 protected:
  TerminalSignals() { testing::CopyDataFiles(folder.path()); }
  testing::TempFolder folder;
};

// The ending signals end the run as the program's own end; the others end the process
// at once (a fault as a fault, its core dump possible). Either way raw mode and the
// program's screen are gone.
TEST_F(TerminalSignals, EverySignalThatEndsTheRunRestoresTheTerminal) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                           SIGPROF, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGSTKFLT,
                           SIGPWR, SIGIO, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX}) {
    TerminalRun run(folder.path());
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil("\x1b[?1049h", std::chrono::seconds(20))) << strsignal(signal);
    ASSERT_FALSE(Cooked(run.Modes()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(run.Pid(), signal);
    ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(20), true)) << strsignal(signal);
    EXPECT_TRUE(Cooked(run.Modes())) << strsignal(signal);
    const std::size_t left = run.Output().rfind("\x1b[?1049l");
    EXPECT_NE(left, std::string::npos) << strsignal(signal);
    EXPECT_GT(left, run.Output().rfind("\x1b[?1049h")) << strsignal(signal);
    const bool own = WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 128 + signal;
    const bool bySignal = WIFSIGNALED(run.Status()) && WTERMSIG(run.Status()) == signal;
    EXPECT_TRUE(own || bySignal) << strsignal(signal) << " status " << run.Status();
  }
}

// A terminal that stops reading blocks the program in a write; SIGTERM still ends it,
// and the terminal's modes come back.
TEST_F(TerminalSignals, TermEndsARunStuckWritingToATerminalThatDoesNotRead) {
  TerminalRun run(folder.path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil("\x1b[?1049h", std::chrono::seconds(20)));
  // The title picture fades in for seconds: far more than the terminal holds unread.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ::kill(run.Pid(), SIGTERM);
  ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(15), false));
  EXPECT_TRUE(Cooked(run.Modes()));
}

}  // namespace
}  // namespace appgen
