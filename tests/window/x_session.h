#pragma once
// Test support for the window front-end: a private X server (Xvfb), commands run with a
// time limit, the program running in a window, screenshots of it, PNG files.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace appgen::testing {

using namespace std::chrono_literals;

struct CommandResult {
  int exitCode = -1;  // -1 when it had to be killed
  std::string output;
};

// Runs a program (argv[0] is its path) with standard output captured; kills it when it
// takes longer than `timeout`.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = 20s);

// An RGB picture, 0x00RRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Image DecodePng(std::string_view bytes);
void WritePngFile(const Image& image, const std::filesystem::path& path);

// An X server of its own for one test, on a free display number; DISPLAY is set to it
// for this process and the programs it starts.
class Xvfb {
 public:
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Asks the window to close as a window manager does when its close button is clicked.
void RequestClose(const std::string& display, const std::string& windowId);

// Holds the clipboard (the CLIPBOARD selection) with this UTF-8 text and hands it to
// whoever asks, from a thread of its own, until destroyed.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string& display, std::string text);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Whether LeakSanitizer checks a run at its end (in a sanitizer build). A run that loads
// Mesa's OpenGL driver cannot be checked: the driver is unloaded before the check, and
// what it leaves is then named by no module a suppression could match.
enum class LeakCheck { Off, On };

// appgen --window running in `folder`, standard error kept in a file beside it.
class WindowRun {
 public:
  WindowRun(const std::filesystem::path& folder, const std::vector<std::string>& options,
            LeakCheck leaks = LeakCheck::Off);
  ~WindowRun();
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // Waits for the window to appear and gives it the keyboard; false if it never does.
  bool FindWindow(std::chrono::milliseconds timeout = 30s);
  const std::string& windowId() const { return windowId_; }

  // xdotool with these arguments (keys by raw keycode), against the focused window.
  void Xdotool(const std::vector<std::string>& arguments);
  Image Screenshot();

  // The exit code, or -1 if it is still running after `timeout` (it is then killed).
  int WaitForExit(std::chrono::milliseconds timeout);
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path errorFile_;
  std::string windowId_;
};

}  // namespace appgen::testing
