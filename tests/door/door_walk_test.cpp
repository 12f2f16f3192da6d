// A caller's walk through the door on BBS terminals of each kind a door meets: one that
// answers what it is as a VT100 does (and so gets scrolling regions), one that answers
// nothing, and SyncTERM; at 80x24, 80x25 and 80x50. After every key the terminal (libvterm
// reading code page 437) must show, cell for cell by look, the window of the emulated
// screen that the host says it shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <set>
#include <string>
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

namespace appgen {
namespace {

using testing::FakeTerminal;

constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kPageUp = "\x1b[5~";
constexpr const char* kPageDown = "\x1b[6~";
constexpr const char* kEsc = "\x1b";

// How the caller's terminal answers the door's question at the start (ESC[c).
enum class Answer { Vt100, Nothing, Cterm };

struct Caller {
  const char* what;
  Answer answer;
  int rows;
};

std::string Describe(const Caller& caller) {
  return std::string(caller.what) + " at 80x" + std::to_string(caller.rows);
}

std::vector<Caller> AllCallers() {
  std::vector<Caller> callers;
  for (const int rows : {24, 25, 50}) {
    callers.push_back({"a VT100's answer", Answer::Vt100, rows});
    callers.push_back({"no answer", Answer::Nothing, rows});
    callers.push_back({"CTerm's answer", Answer::Cterm, rows});
  }
  return callers;
}

class DoorWalk : public ::testing::Test {
 protected:
  DoorWalk() { testing::CopyDataFiles(folder.path()); }

  // A terminal of the caller's size that answers as the caller's does.
  static void Answering(FakeTerminal& terminal, const Caller& caller) {
    switch (caller.answer) {
      case Answer::Vt100:
        terminal.Type("\x1b[?1;2c", 50 * kMillisecond);
        break;
      case Answer::Nothing:
        terminal.Answer(false);  // not even the questions that measure the link
        break;
      case Answer::Cterm:
        terminal.Type("\x1b[=67;84;101;114;109;1;316c", 50 * kMillisecond);
        terminal.Type("\x1b[<1;3;5c", 10 * kMillisecond);
        terminal.AnswerFontState(43);
        break;
    }
  }

  // The door with its own profile and questions, the size from the pty; the call ends
  // when the steps run out (129).
  int Run(FakeTerminal& terminal, const Caller& caller) {
    testing::InFolder here(folder.path());
    DoorPortSettings settings;
    settings.fallbackRows = caller.rows;
    DoorPort port(terminal, settings);
    const SessionResult result = RunTerminalSession(
        port, DoorProfile(OutputEncoding::Cp437, false), RunAppgen, [&](TerminalHost* host, Pc* pc) {
          host_ = host;
          pc_ = pc;
        });
    return result.code;
  }

  // Types `keys`, then checks the terminal once the door waits with its screen sent.
  void Step(FakeTerminal& terminal, const std::string& keys, const std::string& what) {
    terminal.Type(keys);
    terminal.WhenIdle([this, &terminal, what] { ExpectShown(terminal, what); });
  }

  void ExpectShown(FakeTerminal& terminal, const std::string& what) {
    ASSERT_NE(pc_, nullptr);
    const Viewport& view = host_->View();
    EXPECT_EQ(testing::ScreenDifferences(terminal.screen, pc_->adapter, ColourMode::AnsiBbs, view,
                                         OutputEncoding::Cp437),
              "")
        << what << " (window from row " << view.Top() << ")";
    EXPECT_EQ(testing::CursorDifferences(terminal.screen, pc_->adapter, view, false), "") << what;
  }

  testing::TempFolder folder;
  Pc* pc_ = nullptr;
  TerminalHost* host_ = nullptr;
};

TEST_F(DoorWalk, EveryKeyShowsTheWindowOfTheEmulatedScreen) {
  for (const Caller& caller : AllCallers()) {
    SCOPED_TRACE(Describe(caller));
    FakeTerminal terminal(80, caller.rows, OutputEncoding::Cp437);
    Answering(terminal, caller);
    terminal.Type(" ", testing::kTitleFadedIn);
    terminal.WhenIdle([&] { ExpectShown(terminal, "menu"); });
    Step(terminal, kDown, "menu turned down");
    Step(terminal, kUp, "menu turned back");
    Step(terminal, "\r", "the rules");
    for (int k = 1; k <= 3; ++k) Step(terminal, kPageDown, "PgDn " + std::to_string(k));
    for (int k = 1; k <= 2; ++k) Step(terminal, kPageUp, "PgUp " + std::to_string(k));
    for (int k = 1; k <= 3; ++k) Step(terminal, kDown, "Down " + std::to_string(k));
    for (int k = 1; k <= 2; ++k) Step(terminal, kUp, "Up " + std::to_string(k));
    Step(terminal, "\x1b[F", "End");
    Step(terminal, kPageUp, "PgUp from the end");
    Step(terminal, kDown, "Down near the end");
    Step(terminal, "\x1b[H", "Home");
    Step(terminal, kPageDown, "PgDn from the top");
    terminal.Wheel(false);
    terminal.WhenIdle([&] { ExpectShown(terminal, "wheel down"); });
    terminal.Wheel(true);
    terminal.WhenIdle([&] { ExpectShown(terminal, "wheel up"); });
    Step(terminal, "\x1b\x1b[B", "PuTTY's Alt+Down");
    Step(terminal, "\x1b[1;3B", "xterm's Alt+Down");
    Step(terminal, kDown, "Down after the window moved");
    Step(terminal, "\x1b\x1b[A", "PuTTY's Alt+Up");
    Step(terminal, "\x1b[1;3A", "xterm's Alt+Up");
    Step(terminal, kPageDown, "PgDn after the window moved");
    Step(terminal, kEsc, "back at the menu");
    Step(terminal, kDown, "menu turned to the form");
    Step(terminal, kDown, "menu turned again");
    Step(terminal, "\r", "the form's first question");
    Step(terminal, "Munin\r", "the second question");
    Step(terminal, "Raven Roost BBS\r", "the third question");
    Step(terminal, "Corvid", "an answer being typed");
    Step(terminal, "\b\b", "two characters taken back");
    EXPECT_EQ(Run(terminal, caller), 129);
    EXPECT_TRUE(terminal.Done()) << "every step was taken";
    EXPECT_EQ(terminal.faults, std::vector<std::string>{});
    // The viewer's rows moved in scrolling regions on a terminal that answered, only.
    const bool regions = std::regex_search(terminal.written, std::regex("\x1b\\[[0-9]+;[0-9]+r"));
    EXPECT_EQ(regions, caller.answer != Answer::Nothing);
  }
}

TEST_F(DoorWalk, PagingWithPgDnAloneShowsAt25And24RowsAllThat50RowsShow) {
  // The rules paged to their end with PgDn alone; every row of text the terminal showed
  // after a key is noted (the window's marker column left out).
  const auto linesShown = [&](const Caller& caller) {
    std::set<std::string> shown;
    FakeTerminal terminal(80, caller.rows, OutputEncoding::Cp437);
    Answering(terminal, caller);
    const auto note = [&] {
      for (int row = 0; row < caller.rows; ++row) {
        std::string text = terminal.screen.RowText(row).substr(0, 79);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) shown.insert(text);
      }
    };
    terminal.Type(" ", testing::kTitleFadedIn);
    terminal.Type("\r");  // the rules
    terminal.WhenIdle(note);
    for (int k = 0; k < 24; ++k) {
      terminal.Type(kPageDown);
      terminal.WhenIdle(note);
    }
    EXPECT_EQ(Run(terminal, caller), 129);
    EXPECT_TRUE(terminal.Done());
    return shown;
  };
  for (const Answer answer : {Answer::Vt100, Answer::Nothing, Answer::Cterm}) {
    const std::set<std::string> full = linesShown({"", answer, 50});
    ASSERT_GT(full.size(), 200u);
    EXPECT_TRUE(full.contains(" This policy may be changed by the Council of Coordinators after the draft"))
        << "paged to the end";
    for (const Caller& caller : AllCallers()) {
      if (caller.answer != answer || caller.rows == 50) continue;
      SCOPED_TRACE(Describe(caller));
      const std::set<std::string> shown = linesShown(caller);
      std::vector<std::string> missing;
      std::set_difference(full.begin(), full.end(), shown.begin(), shown.end(),
                          std::back_inserter(missing));
      EXPECT_EQ(missing, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace appgen
