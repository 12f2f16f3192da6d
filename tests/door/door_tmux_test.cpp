// The door in a real terminal nobody here wrote: tmux at 80x24 and 80x25, the built program
// on its pty as a BBS runs a native door (standard input and output, UTF-8 for the caller).
// The caller's walk through the menu, the viewer and the form, a key at a time; after each
// key the pane's text (read back with its colours, so that cells of one look read alike)
// must come to be what the window of the emulated screen holds. That window
// comes from the same walk in-process, where the host says which window it shows and each
// step is first checked against the emulated screen cell for cell.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_terminal.h"
#include "hosts/door/door_port.h"
#include "hosts/door/door_profile.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "screen_match.h"
#include "testing/testing.h"
#include "tmux_session.h"
#include "vterm_screen.h"

namespace appgen {
namespace {

using namespace std::chrono_literals;

struct Key {
  std::string bytes;
  const char* what;
};

// What the caller types, after the title picture's key.
const std::vector<Key>& Walk() {
  static const std::vector<Key> walk = {
      {"\x1b[B", "menu turned down"},
      {"\x1b[A", "menu turned back"},
      {"\r", "the rules"},
      {"\x1b[6~", "PgDn 1"},
      {"\x1b[6~", "PgDn 2"},
      {"\x1b[6~", "PgDn 3"},
      {"\x1b[5~", "PgUp 1"},
      {"\x1b[5~", "PgUp 2"},
      {"\x1b[B", "Down 1"},
      {"\x1b[B", "Down 2"},
      {"\x1b[A", "Up"},
      {"\x1b[F", "End"},
      {"\x1b[5~", "PgUp from the end"},
      {"\x1b[H", "Home"},
      {"\x1b[6~", "PgDn from the top"},
      {"\x1b[<65;40;12M", "wheel down"},
      {"\x1b[<64;40;12M", "wheel up"},
      {"\x1b\x1b[B", "PuTTY's Alt+Down"},
      {"\x1b[1;3A", "xterm's Alt+Up"},
      {"\x1b[6~", "PgDn after the window moved"},
      {"\x1b", "back at the menu"},
      {"\x1b[B", "menu turned to the form"},
      {"\x1b[B", "menu turned again"},
      {"\r", "the form's first question"},
      {"Munin\r", "the second question"},
      {"Raven Roost BBS\r", "the third question"},
  };
  return walk;
}

// A screen as its rows read, and its cursor.
struct Seen {
  std::vector<std::string> rows;
  bool cursorVisible = false;
  int cursorColumn = 0;
  int cursorRow = 0;
  std::string hairlines;  // the pane's hairlines (none in a good picture)
};

Seen Read(const testing::VtermScreen& screen) {
  Seen seen;
  for (int row = 0; row < screen.Rows(); ++row) seen.rows.push_back(screen.RowText(row));
  seen.cursorVisible = screen.CursorVisible();
  seen.cursorColumn = screen.CursorColumn();
  seen.cursorRow = screen.CursorRow();
  return seen;
}

std::string Differences(const Seen& tmux, const Seen& window) {
  std::ostringstream out;
  for (std::size_t row = 0; row < window.rows.size(); ++row) {
    const std::string shown = row < tmux.rows.size() ? tmux.rows[row] : std::string();
    if (shown != window.rows[row])
      out << "row " << row << ":\n  tmux:   " << shown << "\n  window: " << window.rows[row] << "\n";
  }
  if (tmux.cursorVisible != window.cursorVisible) {
    out << "cursor " << (tmux.cursorVisible ? "shown" : "hidden") << "\n";
  } else if (window.cursorVisible &&
             (tmux.cursorColumn != window.cursorColumn || tmux.cursorRow != window.cursorRow)) {
    out << "cursor at " << tmux.cursorColumn << "," << tmux.cursorRow << " for "
        << window.cursorColumn << "," << window.cursorRow << "\n";
  }
  return out.str();
}

// The walk in-process, tmux's answer to the door's question given (a VT100's): what the
// window of the emulated screen holds after each key, checked against the emulated screen.
std::vector<Seen> WindowsOfTheEmulatedScreen(const std::filesystem::path& folder, int rows) {
  std::vector<Seen> windows;
  testing::FakeTerminal terminal(80, rows, OutputEncoding::Utf8);
  TerminalHost* host = nullptr;
  Pc* pc = nullptr;
  const auto note = [&](const char* what) {
    terminal.WhenIdle([&terminal, &windows, &host, &pc, what] {
      EXPECT_EQ(testing::ScreenDifferences(terminal.screen, pc->adapter, ColourMode::AnsiBbs, host->View()),
                "")
          << what;
      windows.push_back(Read(terminal.screen));
    });
  };
  terminal.Type("\x1b[?1;2c", 50 * kMillisecond);
  terminal.Type(" ", 3 * kSecond);
  note("menu");
  for (const Key& key : Walk()) {
    terminal.Type(key.bytes);
    note(key.what);
  }
  testing::InFolder here(folder);
  DoorPortSettings settings;
  settings.fallbackRows = rows;
  DoorPort port(terminal, settings);
  RunTerminalSession(port, DoorProfile(OutputEncoding::Utf8, false), RunAppgen,
                     [&](TerminalHost* h, Pc* p) {
                       host = h;
                       pc = p;
                     });
  EXPECT_TRUE(terminal.Done());
  return windows;
}

// The pane as a terminal shows it: its text and colours read back into libvterm.
Seen PaneSeen(const testing::Tmux& tmux, int rows) {
  testing::VtermScreen screen(80, rows);
  std::istringstream lines(tmux.ScreenWithColours());
  std::string line;
  std::string bytes = "\x1b[0m";
  for (int row = 0; row < rows && std::getline(lines, line); ++row)
    bytes += "\x1b[" + std::to_string(row + 1) + "H" + line;
  screen.Feed(bytes);
  Seen seen = Read(screen);
  std::istringstream cursor(tmux.Run("display -p -t t '#{cursor_flag} #{cursor_x} #{cursor_y}'"));
  int visible = 0;
  cursor >> visible >> seen.cursorColumn >> seen.cursorRow;
  seen.cursorVisible = visible != 0;
  seen.hairlines = testing::BbsHairlines(screen);
  return seen;
}

// Waits until the pane shows `window`: what differs, empty when it came. A key's screen
// comes within a few frames and a slide-in within about a second; 10 s is for a machine
// under load.
std::string WaitForWindow(const testing::Tmux& tmux, int rows, const Seen& window) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const Seen pane = PaneSeen(tmux, rows);
    std::string differences = Differences(pane, window);
    if (differences.empty()) {
      EXPECT_EQ(pane.hairlines, "");
      return differences;
    }
    if (std::chrono::steady_clock::now() > until) return differences;
    std::this_thread::sleep_for(50ms);
  }
}

TEST(DoorInTmux, EveryKeyShowsTheWindowOfTheEmulatedScreen) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  for (const int rows : {24, 25}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    testing::TempFolder folder;
    testing::CopyDataFiles(folder.path());
    testing::WriteFile(folder / "door32.sys",
                       "0\n-1\n38400\nRoost BBS\n1\nMunin Raven\nMunin\n100\n60\n1\n1\n");
    const std::vector<Seen> windows = WindowsOfTheEmulatedScreen(folder.path(), rows);
    ASSERT_EQ(windows.size(), Walk().size() + 1);

    testing::Tmux tmux;
    const std::string command = "cd " + testing::ShellQuote(folder.path().string()) + " && " +
                                testing::ShellQuote(APPGEN_BINARY) +
                                " --door door32.sys --charset utf8 --log door.log; sleep 60";
    tmux.Run("new-session -d -s t -x 80 -y " + std::to_string(rows) + " " + testing::ShellQuote(command));
    // The title picture has faded in when the pane, once the door has drawn on it, stays
    // the same for half a second (a fade changes it every few frames).
    ASSERT_TRUE(tmux.WaitFor([](const std::string& screen) {
      return screen.find_first_not_of(" \n") != std::string::npos;
    }));
    ASSERT_TRUE(tmux.WaitUntilSettled(500));
    tmux.Bytes(" ");
    ASSERT_EQ(WaitForWindow(tmux, rows, windows[0]), "") << "menu";
    // Each key once the previous one's screen has come: a lone Esc is then told apart from
    // the sequence after it, as a caller's typing would be.
    for (std::size_t k = 0; k < Walk().size(); ++k) {
      tmux.Bytes(Walk()[k].bytes);
      ASSERT_EQ(WaitForWindow(tmux, rows, windows[k + 1]), "") << Walk()[k].what;
    }
  }
}

}  // namespace
}  // namespace appgen
