// The built program in a real terminal (tmux, detached, so the test needs no tty of its
// own): from the menu through the viewer to the exit, and the terminal as it was after.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "testing/testing.h"
#include "tmux_session.h"

namespace appgen {
namespace {

using namespace std::chrono_literals;

using testing::Tmux;

// A line of the rules document that the viewer's first page shows.
std::string FirstDocumentLine(const std::filesystem::path& document) {
  std::ifstream in(document);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const auto start = line.find_first_not_of(' ');
    const bool ascii =
        std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (start != std::string::npos && line.size() - start >= 12 && ascii) {
      return line.substr(start);
    }
  }
  return {};
}

TEST(Tmux, MenuViewerAndExitInARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  const std::string documentLine = FirstDocumentLine(folder / "corvo.txt");
  ASSERT_FALSE(documentLine.empty());

  Tmux tmux;
  const std::string folderPath = folder.path().string();
  const std::string command = "cd " + testing::ShellQuote(folderPath) + " && " + testing::ShellQuote(APPGEN_BINARY) +
                              " --terminal; echo $? > exit-code; stty -a > stty-written && mv stty-written stty-after; sleep 60";
  tmux.Run("new-session -d -s t -x 80 -y 50 " + testing::ShellQuote(command));

  ASSERT_TRUE(tmux.WaitFor([&](const std::string&) {
    return tmux.Run("display -p -t t '#{alternate_on}'") == "1\n";
  })) << "the program takes the alternate screen";
  tmux.Keys("Space");  // typed ahead: the title picture takes it once it has faded in
  ASSERT_TRUE(tmux.WaitForText("View Rules and Regulations")) << tmux.Screen();
  tmux.Keys("Enter");  // the middle item: the rules
  ASSERT_TRUE(tmux.WaitForText(documentLine)) << tmux.Screen();
  const std::string page = tmux.Screen();
  tmux.Keys("Down");
  ASSERT_TRUE(tmux.WaitFor([&](const std::string& screen) { return screen != page; }))
      << "a line down";
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("View Rules and Regulations")) << tmux.Screen();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitForText("Call The Following Boards For More Info:")) << tmux.Screen();
  tmux.Keys("Space");
  // stty-after appears whole (moved into place once written).
  ASSERT_TRUE(tmux.WaitFor(
      [&](const std::string&) { return std::filesystem::exists(folder / "stty-after"); }));

  EXPECT_EQ(testing::ReadFile(folder / "exit-code"), "0\n");
  // Normal screen, cursor shown, autowrap on; echo and line editing back.
  // tmux may take a moment to read the program's last bytes from the pty.
  const auto modes = [&] { return tmux.Run("display -p -t t '#{alternate_on} #{cursor_flag} #{wrap_flag}'"); };
  tmux.WaitFor([&](const std::string&) { return modes() == "0 1 1\n"; });
  EXPECT_EQ(modes(), "0 1 1\n");
  std::istringstream stty(testing::ReadFile(folder / "stty-after"));
  std::set<std::string> settings;
  for (std::string word; stty >> word;) settings.insert(word);
  for (const char* setting : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    EXPECT_TRUE(settings.count(setting)) << setting << " is back";
  }
}

}  // namespace
}  // namespace appgen
