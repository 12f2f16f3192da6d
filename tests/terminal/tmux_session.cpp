/*
 * Drives a tmux server of its own, named after the process id so that test processes running side
 * by side do not share one. Every call runs tmux through popen with an empty configuration and
 * collects its stdout and stderr. The server is killed when the object goes. The pane target "t"
 * is a session the caller creates.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace appgen::testing {

using namespace std::chrono_literals;

// Each single quote closes the quoting, adds an escaped quote and reopens it: "it's" becomes
// 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Tmux::Tmux() : socket_("appgen-test-" + std::to_string(getpid())) {}

Tmux::~Tmux() {
  Run("kill-server");
}

std::string Tmux::Run(const std::string& arguments) const {
  const std::string command = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

void Tmux::Bytes(const std::string& bytes) const {
  std::string hex;
  for (const char c : bytes) {
    char byte[4];
    // Each byte goes as two hex digits for send-keys -H, so that control and non-ASCII bytes reach
    // the pane unchanged; "\x1b[" becomes " 1b 5b".
    std::snprintf(byte, sizeof byte, " %02x", static_cast<unsigned char>(c));
    hex += byte;
  }
  Run("send-keys -t t -H" + hex);
}

bool Tmux::WaitFor(const std::function<bool(const std::string&)>& shows) const {
  // 200 tries 50 ms apart make ten seconds, plus the time each tmux call takes.
  for (int i = 0; i < 200; ++i) {
    if (shows(Screen())) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool Tmux::WaitForText(const std::string& text) const {
  return WaitFor([&text](const std::string& screen) { return screen.find(text) != std::string::npos; });
}

bool Tmux::WaitUntilSettled(int quietMilliseconds) const {
  constexpr auto kStep = 100ms;
  std::string last = ScreenWithColours();
  int quiet = 0;
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(kStep);
    std::string now = ScreenWithColours();
    // Quiet time grows by one 100 ms step for each capture that matches the last one and goes back
    // to zero on any change; 300 steps make thirty seconds.
    quiet = now == last ? quiet + 100 : 0;
    if (quiet >= quietMilliseconds) return true;
    last = std::move(now);
  }
  return false;
}

}  // namespace appgen::testing
