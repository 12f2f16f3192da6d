#pragma once
// A tmux server of our own for tests that run the built program in a real terminal
// (detached, so the test needs no tty of its own); gone with the object.

#include <functional>
#include <string>

namespace appgen::testing {

// A word for the shell, in single quotes.
std::string ShellQuote(const std::string& s);

class Tmux {
 public:
  Tmux();
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs tmux with these arguments (a shell command line's rest); its output.
  std::string Run(const std::string& arguments) const;
  // The pane's text, and with -e its colours as escape sequences.
  std::string Screen() const { return Run("capture-pane -p -t t"); }
  std::string ScreenWithColours() const { return Run("capture-pane -p -e -t t"); }
  // Keys by tmux's names, and bytes as they are.
  void Keys(const std::string& keys) const { Run("send-keys -t t " + keys); }
  void Bytes(const std::string& bytes) const;

  // Waits up to ten seconds for the pane to show what `shows` looks for.
  bool WaitFor(const std::function<bool(const std::string&)>& shows) const;
  bool WaitForText(const std::string& text) const;
  // Waits until the pane (with its colours) has stayed the same for `quiet` milliseconds,
  // thirty seconds at most; false if it never settled.
  bool WaitUntilSettled(int quietMilliseconds) const;

 private:
  std::string socket_;
};

}  // namespace appgen::testing
