// The whole program in the terminal front-end, in-process: a simulated terminal (libvterm)
// takes the output and types the keys. Every screen the program waits on is compared
// cell by cell with the emulated one, and every way out leaves the terminal restored.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fake_terminal.h"
#include "hosts/terminal/profile.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "screen_match.h"
#include "testing/testing.h"

namespace appgen {
namespace {

using testing::FakeTerminal;

constexpr const char* kDown = "\x1b[B";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kPageDown = "\x1b[6~";

class Session : public ::testing::Test {
 protected:
  Session() { testing::CopyDataFiles(folder.path()); }

  // Runs the program against the terminal's steps; returns its exit code.
  int Run(FakeTerminal& terminal, ColourMode colours = ColourMode::TrueColour) {
    TerminalProfile profile;
    profile.colours = colours;
    return Run(terminal, profile);
  }
  int Run(FakeTerminal& terminal, const TerminalProfile& profile) {
    const ColourMode colours = profile.colours;
    testing::InFolder here(folder.path());
    colours_ = colours;
    const SessionResult result = RunTerminalSession(terminal, profile, RunAppgen, [&](TerminalHost* host, Pc* pc) {
      host_ = host;
      pc_ = pc;
    });
    message = result.message;
    savedApplications = result.saved;
    return result.code;
  }

  // Checks the terminal shows the emulated screen, from inside the run.
  void ExpectShown(FakeTerminal& terminal, const std::string& what) {
    ASSERT_NE(pc_, nullptr);
    EXPECT_FALSE(pc_->adapter.IsGraphicsMode()) << what;
    const Viewport& view = host_->View();
    EXPECT_EQ(testing::ScreenDifferences(terminal.screen, pc_->adapter, colours_, view), "")
        << what;
    EXPECT_EQ(testing::CursorDifferences(terminal.screen, pc_->adapter, view), "") << what;
  }

  static void ExpectRestored(const FakeTerminal& terminal) {
    EXPECT_FALSE(terminal.screen.AltScreen());
    EXPECT_TRUE(terminal.screen.CursorVisible());
    EXPECT_NE(terminal.written.find("\x1b[?2004l\x1b[?7h"), std::string::npos)
        << "paste off, autowrap on";
    EXPECT_TRUE(terminal.written.ends_with("\x1b[?25h\x1b[?1049l"));
    const std::size_t keypadOn = terminal.written.rfind("\x1b=");
    ASSERT_NE(keypadOn, std::string::npos) << "keypad in application mode";
    EXPECT_NE(terminal.written.find("\x1b>\x1b[?1035r", keypadOn), std::string::npos)
        << "and back, with xterm's Num Lock handling as it was";
  }

  testing::TempFolder folder;
  std::string message;
  std::vector<SavedApplication> savedApplications;
  Pc* pc_ = nullptr;
  TerminalHost* host_ = nullptr;
  ColourMode colours_ = ColourMode::TrueColour;
};

TEST_F(Session, MenuViewerAndBackMatchTheEmulatedScreen) {
  FakeTerminal terminal(80, 50);
  std::size_t mark = 0;
  std::size_t menuTurn = 0;
  std::size_t lineDown = 0;
  terminal.Type(" ", testing::kTitleFadedIn);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "main screen");
    EXPECT_EQ(host_->View().TerminalRow(), 12) << "the 25 rows in the middle of 50";
    EXPECT_NE(terminal.screen.RowText(12 + 14).find("View Rules and Regulations"),
              std::string::npos);
    mark = terminal.written.size();
  });
  terminal.Type(kDown);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "menu turned");
    menuTurn = terminal.written.size() - mark;
  });
  terminal.Type(kUp);
  terminal.Type("\r");
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "viewer");
    EXPECT_EQ(pc_->adapter.Rows(), 50);
    mark = terminal.written.size();
  });
  terminal.Type(kDown);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "viewer, a line down");
    lineDown = terminal.written.size() - mark;
  });
  terminal.Type(kPageDown);
  terminal.WhenIdle([&] { ExpectShown(terminal, "viewer, a page down"); });
  terminal.Type("\x1b");  // a lone Esc, told from a sequence by the delay
  terminal.WhenIdle([&] { ExpectShown(terminal, "main screen again"); });
  terminal.Type("\x1b", 50 * kMillisecond);
  terminal.Type(" ", 2 * kSecond);  // ends the exit marquee
  EXPECT_EQ(Run(terminal), 0) << message;
  EXPECT_TRUE(terminal.Done());
  EXPECT_GT(menuTurn, 0u);
  EXPECT_LT(menuTurn, 1024u);
  EXPECT_GT(lineDown, 0u);
  EXPECT_LT(lineDown, 1024u);
  ExpectRestored(terminal);
  // At most one frame is sent per emulated frame (70.086 a second); the first write
  // takes the terminal over, the last gives it back.
  for (std::size_t i = 1; i + 2 < terminal.writeTimes.size(); ++i) {
    ASSERT_NE(terminal.writeTimes[i] / kFramePeriod, terminal.writeTimes[i + 1] / kFramePeriod)
        << "write " << i;
  }
}

TEST_F(Session, PastedAnswersFillTheFormAndCtrlCEndsWith255) {
  const std::vector<std::string> answers = {"Munin",
                                            "Mary Raven",
                                            "42",
                                            "1 Roost Road",
                                            "Chicago",
                                            "IL",
                                            "60601",
                                            "312-555-0100",
                                            "Nevermore Online",
                                            "93:100/1",
                                            "none",
                                            "The Rookery Café",
                                            "312-555-0142",
                                            "2",
                                            "150",
                                            "Maximus",
                                            "14400",
                                            "USR Courier",
                                            "1.2 GB",
                                            "FrontDoor"};
  std::string paste = "\x1b[200~";
  for (const std::string& answer : answers) paste += answer + "\r\n";
  paste += "\x1b[201~";

  FakeTerminal terminal(80, 25);
  terminal.Type(" ", testing::kTitleFadedIn);
  terminal.Type(kDown);
  terminal.Type(kDown);  // "Fill Out Application" in the middle
  terminal.Type("\r");
  terminal.WhenIdle([&] { ExpectShown(terminal, "first question"); });
  terminal.Type(paste);  // far more keys than the BIOS buffer holds
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "application saved");
    EXPECT_NE(terminal.screen.RowText(3).find("555-0142.312"), std::string::npos)
        << terminal.screen.RowText(3);
  });
  terminal.Type("\x03");
  EXPECT_EQ(Run(terminal, ColourMode::Ansi16), 255) << message;
  EXPECT_TRUE(terminal.Done());
  ExpectRestored(terminal);
  const std::string saved = testing::ReadFile(folder / "555-0142.312");
  EXPECT_NE(saved.find("Handle:  Munin\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("BBS Name:  The Rookery Caf\x82\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Front End Mailer:  FrontDoor\r\n"), std::string::npos) << saved;
}

TEST_F(Session, ResizingRedrawsThroughTheViewport) {
  FakeTerminal terminal(80, 25);
  terminal.Type(" ", testing::kTitleFadedIn);
  terminal.WhenIdle([&] { ExpectShown(terminal, "80x25"); });
  terminal.ResizeTo(80, 24);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "80x24");
    EXPECT_TRUE(host_->View().MoreBelow());
    EXPECT_EQ(terminal.written.find("needs"), std::string::npos) << "nobody is asked to resize";
  });
  terminal.ResizeTo(100, 30);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "100x30");
    EXPECT_EQ(host_->View().TerminalColumn(), 10);
    EXPECT_EQ(host_->View().TerminalRow(), 2);
  });
  EXPECT_EQ(Run(terminal, ColourMode::Xterm256), 129)
      << "the steps ran out: the connection counts as lost";
  EXPECT_TRUE(terminal.Done());
}

// At the sizes terminals really have, the window follows the program: the menu's items,
// the viewer's newest line after each move, the form's question and the answer typed.
TEST_F(Session, EachTerminalSizeShowsWhatTheProgramJustWrote) {
  constexpr int kDocumentTop = 17;     // the viewer's first and last document rows
  constexpr int kDocumentBottom = 45;
  constexpr int kQuestionRow = 2;      // the form's question and answer
  constexpr int kAnswerRow = 4;
  const auto inView = [this](int row) {
    const Viewport& view = host_->View();
    return row >= view.Top() && row < view.Top() + view.Rows();
  };
  const auto shows = [](const FakeTerminal& terminal, const std::string& text) {
    for (int row = 0; row < terminal.screen.Rows(); ++row) {
      if (terminal.screen.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  };
  for (const auto& [columns, rows] :
       {std::pair{80, 24}, std::pair{80, 25}, std::pair{60, 20}, std::pair{132, 43}}) {
    const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    SCOPED_TRACE(size);
    FakeTerminal terminal(columns, rows);
    terminal.Type(" ", testing::kTitleFadedIn);
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "menu");
      for (const char* item : {"Fill Out Application", "View Rules and Regulations",
                               "View Message Bases"}) {
        EXPECT_TRUE(shows(terminal, item)) << item;
      }
    });
    terminal.Type("\r");
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "viewer");
      EXPECT_TRUE(inView(kDocumentTop));
    });
    for (const auto& [key, row, what] :
         {std::tuple{kDown, kDocumentBottom, "Down"}, std::tuple{"\x1b[F", kDocumentBottom, "End"},
          std::tuple{kUp, kDocumentTop, "Up"}, std::tuple{"\x1b[6~", kDocumentBottom, "PgDn"},
          std::tuple{"\x1b[H", kDocumentTop, "Home"}}) {
      terminal.Type(key, 100 * kMillisecond);
      terminal.WhenIdle([&, row, what] {
        ExpectShown(terminal, what);
        EXPECT_TRUE(inView(row)) << what << ": row " << row << " of the screen";
      });
    }
    terminal.Type("\x1b", 100 * kMillisecond);
    terminal.Type(kDown, 100 * kMillisecond);
    terminal.Type(kDown, 100 * kMillisecond);
    terminal.Type("\r", 100 * kMillisecond);
    terminal.WhenIdle([&] { ExpectShown(terminal, "first question"); });
    terminal.Type("Munin", 100 * kMillisecond);
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "answer typed");
      EXPECT_TRUE(inView(kQuestionRow));
      EXPECT_TRUE(inView(kAnswerRow));
      EXPECT_TRUE(shows(terminal, "Munin"));
    });
    EXPECT_EQ(Run(terminal), 129) << message;
    EXPECT_TRUE(terminal.Done());
  }
}

TEST_F(Session, WheelAndShiftArrowsMoveTheWindowNotTheDocument) {
  FakeTerminal terminal(80, 25);
  std::string firstLine;
  terminal.Type(" ", testing::kTitleFadedIn);
  terminal.Type("\r", 100 * kMillisecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "viewer");
    EXPECT_EQ(host_->View().Top(), 0);
    EXPECT_TRUE(host_->View().MoreBelow());
    firstLine = terminal.screen.RowText(17);
  });
  terminal.Type("\x1b[1;2B\x1b[1;2B", 100 * kMillisecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "two rows down");
    EXPECT_EQ(host_->View().Top(), 2);
    EXPECT_EQ(terminal.screen.RowText(15), firstLine) << "the document did not move";
  });
  terminal.Type("\x1b[<65;40;10M\x1b[<65;40;10M", 100 * kMillisecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "wheel down");
    EXPECT_EQ(host_->View().Top(), 8);
    EXPECT_TRUE(host_->View().MoreAbove());
  });
  terminal.Type("\x1b[<64;40;10M\x1b[1;2A", 100 * kMillisecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "wheel up");
    EXPECT_EQ(host_->View().Top(), 4);
  });
  EXPECT_EQ(Run(terminal), 129) << message;
  EXPECT_TRUE(terminal.Done());
  EXPECT_NE(terminal.written.find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
  EXPECT_NE(terminal.written.find("\x1b[?1006l\x1b[?1000l"), std::string::npos);
}

// Over a slow link fewer frames are sent, the program's own timings stay as they are,
// and a key shows soon.
TEST_F(Session, ASlowLinkThinsTheFramesNotTheProgramsPace) {
  struct Figures {
    Nanoseconds menuShown = 0;
    Nanoseconds keyToScreen = 0;
    std::size_t titleBytes = 0;
  };
  const auto run = [this](std::uint64_t rate) {
    Figures figures;
    FakeTerminal terminal(80, 25);
    terminal.SetLinkRate(rate);
    Nanoseconds typed = 0;
    terminal.Type(" ", 3 * kSecond);
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "menu");
      figures.menuShown = terminal.Now();
      figures.titleBytes = terminal.written.size();
      typed = terminal.Now() + 500 * kMillisecond;
    });
    terminal.Type(kDown, 500 * kMillisecond);
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "menu turned");
      figures.keyToScreen = terminal.Now() - typed;
    });
    EXPECT_EQ(Run(terminal), 129) << message;
    EXPECT_TRUE(terminal.Done());
    return figures;
  };
  const Figures fast = run(0);
  for (const std::uint64_t rate : {125000u, 32000u}) {
    SCOPED_TRACE(std::to_string(rate) + " bytes a second");
    const Figures slow = run(rate);
    EXPECT_LT(slow.menuShown - fast.menuShown, (rate == 125000u ? 2 : 5) * kSecond);
    EXPECT_LT(slow.keyToScreen, (rate == 125000u ? 200 : 500) * kMillisecond);
    EXPECT_LT(slow.titleBytes, fast.titleBytes / 4) << "frames were left out";
  }
}

// A key typed while the title fades out turns the menu as soon as the program draws it;
// over a slow link its effect shows no later than the key goals allow, however the fade's
// picture steps and the link's frames fall.
TEST_F(Session, AKeyTypedDuringTheFadeOutShowsSoonOverASlowLink) {
  const auto turnedAt = [this](std::uint64_t rate, GraphicsProtocol graphics, Nanoseconds typed) {
    FakeTerminal terminal(80, 25);
    terminal.SetPixelSize(800, 500);
    terminal.SetLinkRate(rate);
    Nanoseconds turned = 0;
    terminal.Type(" ", 3 * kSecond);
    terminal.Type(kDown, typed);
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "menu turned");
      turned = terminal.Now();
    });
    TerminalProfile profile;
    profile.graphics = graphics;
    EXPECT_EQ(Run(terminal, profile), 129) << message;
    EXPECT_TRUE(terminal.Done()) << "the turned menu was never shown";
    return turned;
  };
  for (const GraphicsProtocol graphics :
       {GraphicsProtocol::HalfBlocks, GraphicsProtocol::Kitty, GraphicsProtocol::Sixel}) {
    for (const Nanoseconds typed : {100 * kMillisecond, 300 * kMillisecond, 600 * kMillisecond}) {
      const Nanoseconds fast = turnedAt(0, graphics, typed);
      for (const std::uint64_t rate : {125000u, 32000u}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(graphics)) + ", Down " +
                     std::to_string(typed / kMillisecond) + " ms into the fade, " +
                     std::to_string(rate) + " bytes a second");
        EXPECT_LT(turnedAt(rate, graphics, typed) - fast,
                  (rate == 125000u ? 200 : 500) * kMillisecond);
      }
    }
  }
}

// A sixel title over a slow link goes a band of cell rows at a time: with nobody pressing
// a key it ends whole, each band as the last step of the fade-in draws it on a fast link,
// and no band is sent again unchanged.
TEST_F(Session, ASixelTitleOverASlowLinkArrivesWholeInBands) {
  constexpr int kImageRows = 24;  // the last row is kept free
  // Per cell row, the bands sent for it before the key, in order.
  const auto bands = [this](std::uint64_t rate) {
    FakeTerminal terminal(80, 25);
    terminal.SetPixelSize(800, 500);
    terminal.SetLinkRate(rate);
    terminal.Type(" ", 8 * kSecond);  // long after the fade-in has crossed the link
    TerminalProfile profile;
    profile.graphics = GraphicsProtocol::Sixel;
    EXPECT_EQ(Run(terminal, profile), 129) << message;
    std::size_t beforeKey = 0;
    for (std::size_t i = 0; i < terminal.writeTimes.size(); ++i) {
      if (terminal.writeTimes[i] < 8 * kSecond) beforeKey = terminal.writeEnds[i];
    }
    const std::string out = terminal.written.substr(0, beforeKey);
    std::vector<std::vector<std::string>> sent(kImageRows);
    for (int row = 0; row < kImageRows; ++row) {
      const std::string place =
          (row == 0 ? std::string("\x1b[H") : "\x1b[" + std::to_string(row + 1) + ";1H") + "\x1bP";
      for (std::size_t at = out.find(place); at != std::string::npos;
           at = out.find(place, at + 1)) {
        const std::size_t begin = at + place.size() - 2;
        sent[static_cast<std::size_t>(row)].push_back(
            out.substr(begin, out.find("\x1b\\", begin) + 2 - begin));
      }
    }
    return sent;
  };
  const auto fast = bands(0);
  const auto slow = bands(32000);
  for (int row = 0; row < kImageRows; ++row) {
    SCOPED_TRACE("cell row " + std::to_string(row));
    const auto& ours = slow[static_cast<std::size_t>(row)];
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(fast[static_cast<std::size_t>(row)].empty());
    EXPECT_EQ(ours.back(), fast[static_cast<std::size_t>(row)].back())
        << "the picture the fade ends on";
    for (std::size_t i = 1; i < ours.size(); ++i) EXPECT_NE(ours[i], ours[i - 1]) << "band " << i;
  }
}

// Ended while a sixel title crosses a slow link, the program gives the terminal back
// behind what little of the picture is on its way, not behind the rest of the picture.
TEST_F(Session, EndingDuringASixelTitleOverASlowLinkRestoresTheTerminalSoon) {
  constexpr std::uint64_t kRate = 32000;
  constexpr Nanoseconds kSignalled = 3 * kSecond;  // the title picture still crossing
  FakeTerminal terminal(80, 25);
  terminal.SetPixelSize(800, 500);
  terminal.SetLinkRate(kRate);
  terminal.Signal(SIGTERM, kSignalled);
  TerminalProfile profile;
  profile.graphics = GraphicsProtocol::Sixel;
  EXPECT_EQ(Run(terminal, profile), 128 + SIGTERM);
  EXPECT_TRUE(terminal.written.ends_with("\x1b[?25h\x1b[?1049l")) << "restored";
  // When the last byte has crossed the link, the writes queued one after another.
  Nanoseconds crossed = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < terminal.writeTimes.size(); ++i) {
    const auto bytes = static_cast<Nanoseconds>(terminal.writeEnds[i] - begin);
    crossed = std::max(crossed, terminal.writeTimes[i]) +
              bytes * kSecond / static_cast<Nanoseconds>(kRate);
    begin = terminal.writeEnds[i];
  }
  EXPECT_NE(terminal.written.find("\x1bP"), std::string::npos) << "the picture was under way";
  EXPECT_LT(crossed - kSignalled, 500 * kMillisecond);
}

// Over a slow link a fade shows fewer steps, the passing ones in the lighter 256-colour
// form, and the picture it ends on is the full 24-bit one, as on a fast link.
TEST_F(Session, AFadeOverASlowLinkEndsOnTheFullPicture) {
  struct Seen {
    std::vector<std::string> picture;  // the title's cells once all sent before the key has arrived
    int fadeFrames = 0;   // writes during the fade-in
    bool lighter = false;
  };
  const auto run = [this](std::uint64_t rate, bool answers) {
    Seen seen;
    FakeTerminal terminal(80, 25);
    terminal.SetLinkRate(rate);
    terminal.Answer(answers);
    terminal.Type(" ", 3 * kSecond);
    terminal.WhenIdle([] {});
    EXPECT_EQ(Run(terminal), 129) << message;
    EXPECT_TRUE(terminal.Done());
    std::size_t beforeKey = 0;
    for (std::size_t i = 0; i < terminal.writeTimes.size(); ++i) {
      if (terminal.writeTimes[i] < kSecond) ++seen.fadeFrames;
      if (terminal.writeTimes[i] < 3 * kSecond) beforeKey = terminal.writeEnds[i];
    }
    const std::string title = terminal.written.substr(0, beforeKey);
    testing::VtermScreen screen(80, 25);
    screen.Feed(title);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const auto cell = screen.At(column, row);
        // (A blank's foreground does not show.)
        const bool blank = cell.glyph == 0 || cell.glyph == U' ';
        seen.picture.push_back(std::to_string(blank ? U' ' : cell.glyph) + ":" +
                               std::to_string(blank ? 0 : screen.Rgb(cell.fg)) + "/" +
                               std::to_string(screen.Rgb(cell.bg)));
      }
    }
    // Any colour given as a palette index (38;5;n or 48;5;n), the parameters read in turn.
    for (std::size_t at = title.find("\x1b["); at != std::string::npos;
         at = title.find("\x1b[", at + 1)) {
      const std::size_t end = title.find_first_not_of("0123456789;", at + 2);
      if (end == std::string::npos || title[end] != 'm') continue;
      std::vector<int> numbers;
      std::stringstream parameters(title.substr(at + 2, end - at - 2));
      for (std::string number; std::getline(parameters, number, ';');)
        numbers.push_back(number.empty() ? 0 : std::stoi(number));
      for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] != 38 && numbers[i] != 48) continue;
        if (numbers[i + 1] == 5) seen.lighter = true;
        i += numbers[i + 1] == 2 ? 4 : 2;
      }
    }
    return seen;
  };
  const Seen fast = run(0, true);
  EXPECT_FALSE(fast.lighter);
  EXPECT_GT(fast.fadeFrames, 30);
  struct Link {
    std::uint64_t rate;
    bool answers;
  };
  // (A terminal that does not answer is taken to be on a link of 125000 bytes a second.)
  for (const Link link : {Link{125000, true}, Link{32000, true}, Link{125000, false}}) {
    const std::uint64_t rate = link.rate;
    SCOPED_TRACE(std::to_string(rate) + " bytes a second" + (link.answers ? "" : ", no answers"));
    const Seen slow = run(rate, link.answers);
    ASSERT_EQ(slow.picture.size(), fast.picture.size());
    int differences = 0;
    for (std::size_t i = 0; i < fast.picture.size(); ++i)
      differences += slow.picture[i] != fast.picture[i];
    EXPECT_EQ(differences, 0) << "cells unlike the full picture";
    // Without answers the fade-in is over before the silence is taken as such.
    if (!link.answers) continue;
    EXPECT_TRUE(slow.lighter);
    EXPECT_LT(slow.fadeFrames, fast.fadeFrames);
    EXPECT_GE(slow.fadeFrames, rate == 125000u ? 8 : 3) << "steps as the link carries them";
  }
}

TEST_F(Session, EveryWayOutRestoresTheTerminal) {
  struct Case {
    const char* name;
    std::function<void(FakeTerminal&)> end;
    int code;
  };
  const Case cases[] = {
      {"SIGTERM", [](FakeTerminal& t) { t.Signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](FakeTerminal& t) { t.Signal(SIGHUP); }, 128 + SIGHUP},
      {"lost connection", [](FakeTerminal& t) { t.Hangup(); }, 128 + SIGHUP},
      {"SIGTERM during the title", nullptr, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal(80, 25);
    if (c.end) {
      terminal.Type(" ", testing::kTitleFadedIn);
      terminal.WhenIdle([] {});
      c.end(terminal);
    } else {
      terminal.Signal(SIGTERM, 200 * kMillisecond);  // in the middle of the fade
    }
    EXPECT_EQ(Run(terminal), c.code);
    EXPECT_TRUE(terminal.Done());
    ExpectRestored(terminal);
  }
}

TEST_F(Session, TerminalsThatDrawImagesGetTheTitlePictureAsOne) {
  struct Case {
    const char* name;
    GraphicsProtocol graphics;
    bool probe;
    const char* image;  // how the image starts
  };
  const Case cases[] = {
      {"sixels, as the terminal answers", GraphicsProtocol::HalfBlocks, true, "\x1b[H\x1bP"},
      {"kitty", GraphicsProtocol::Kitty, false, "\x1b[H\x1b_G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal(80, 25);
    terminal.SetPixelSize(640, 400);
    if (c.probe) terminal.Type("\x1b[?62;4;22c");  // the answer to the device-attributes query
    terminal.Type(" ", 3 * kSecond);
    terminal.WhenIdle([&] { ExpectShown(terminal, "main screen after the picture"); });
    TerminalProfile profile;
    profile.graphics = c.graphics;
    profile.askForSixel = c.probe;
    profile.probe = c.probe ? ProbeQueries::Full : ProbeQueries::None;
    EXPECT_EQ(Run(terminal, profile), 129);
    EXPECT_TRUE(terminal.Done());
    EXPECT_EQ(terminal.written.find("\x1b[c") != std::string::npos, c.probe);
    const std::size_t image = terminal.written.find(c.image);
    ASSERT_NE(image, std::string::npos);
    // Fading in and out redraws it, at most every fourth frame.
    std::size_t images = 0;
    for (std::size_t at = image; at != std::string::npos;
         at = terminal.written.find(c.image, at + 1))
      ++images;
    EXPECT_GT(images, 5u);
    EXPECT_LT(images, 2u * 70u / 4u + 10u);
    const std::string picturePart = terminal.written.substr(0, terminal.written.rfind(c.image));
    EXPECT_EQ(picturePart.find("\u2580"), std::string::npos) << "no half blocks for the picture";
    EXPECT_EQ(picturePart.find("\u2584"), std::string::npos) << "no half blocks for the picture";
    if (c.graphics != GraphicsProtocol::Kitty) continue;
    // A PNG scaled by the terminal to 80x24 cells; each picture placed over the last, which
    // is deleted only after it, the two images taking turns.
    const std::string& out = terminal.written;
    char previous = 0;
    for (std::size_t at = out.find("\x1b_Ga=T,"); at != std::string::npos;
         at = out.find("\x1b_Ga=T,", at + 1)) {
      const std::size_t id = out.find(",i=", at) + 3;
      const char number = out[id];
      EXPECT_NE(out.find(",c=80,r=24,", at), std::string::npos);
      EXPECT_EQ(out.compare(out.find(';', at) + 1, 8, "iVBORw0K"), 0) << "a PNG";
      EXPECT_NE(number, previous);
      if (previous != 0) {
        const std::size_t deleted = out.find(std::string("a=d,d=I,i=") + previous, at);
        EXPECT_LT(deleted, out.find("\x1b_Ga=T,", at + 1)) << "the last one deleted after it";
      }
      previous = number;
    }
    EXPECT_NE(previous, 0) << "kitty images placed";
  }
}

TEST_F(Session, TheKeypadInApplicationModeTurnsTheMenu) {
  FakeTerminal terminal(80, 25);
  const auto highlighted = [&terminal] { return terminal.screen.RowText(14); };
  std::string first;
  terminal.Type(" ", testing::kTitleFadedIn);
  terminal.WhenIdle([&] {
    first = highlighted();
    EXPECT_NE(first.find("View Rules and Regulations"), std::string::npos);
  });
  terminal.Type("\x1bOr");  // keypad 2: Down, as scan code 50h
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "menu turned");
    EXPECT_NE(terminal.screen.RowText(13).find("View Rules and Regulations"), std::string::npos);
  });
  terminal.Type("\x1bOx");  // keypad 8: Up
  terminal.WhenIdle([&] { EXPECT_EQ(highlighted(), first); });
  EXPECT_EQ(Run(terminal), 129);
  EXPECT_TRUE(terminal.Done());
  EXPECT_LT(terminal.written.find("\x1b="), terminal.written.find("\x1b[?25l"))
      << "application mode from the start";
  ExpectRestored(terminal);
}

TEST_F(Session, AbsurdSizesAreClampedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    TerminalSize claimed;
    GraphicsProtocol graphics;
  };
  const Case cases[] = {
      {"65535 x 65535 cells", {65535, 65535, 0, 0}, GraphicsProtocol::HalfBlocks},
      {"65535 x 65535 pixels for 80 x 25 cells", {80, 25, 65535, 65535}, GraphicsProtocol::Kitty},
      {"huge cells and pixels", {65535, 65535, 65535, 65535}, GraphicsProtocol::Sixel},
      {"no cells", {0, 0, 640, 400}, GraphicsProtocol::Kitty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTerminal terminal(80, 25);
    terminal.ClaimSize(c.claimed);
    terminal.Type(" ", testing::kTitleFadedIn);
    TerminalProfile profile;
    profile.graphics = c.graphics;
    EXPECT_EQ(Run(terminal, profile), 129) << message;
    EXPECT_TRUE(terminal.Done());
    EXPECT_TRUE(terminal.written.ends_with("\x1b[?25h\x1b[?1049l")) << "restored";
  }
}

// Code page 437's letters 80h-9Fh are C1 controls to the Linux console (9Bh its CSI): a
// document holding them reaches it as look-alikes, and other terminals as the bytes.
TEST_F(Session, TheLinuxConsoleGetsLookAlikesForTheBytesItTakesAsControls) {
  std::string accented;
  for (int code = 0x80; code < 0xA0; ++code) accented.push_back(static_cast<char>(code));
  testing::WriteFile(folder / "corvo.txt", "Accents " + accented + "\r\n");
  struct Case {
    const char* term;
    std::string shown;
    bool c1Bytes;
  };
  const Case cases[] = {
      {"linux", "Accents CueaaaaceeeiiiAAEaAooouuyOUcLYPf", false},
      {"xterm", "Accents ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    FakeTerminal terminal(80, 50, OutputEncoding::Cp437);
    terminal.Type(" ", testing::kTitleFadedIn);
    terminal.Type("\r");
    bool shown = false;
    terminal.WhenIdle([&] {
      for (int row = 0; row < terminal.screen.Rows(); ++row)
        shown = shown || terminal.screen.RowText(row).find(c.shown) != std::string::npos;
    });
    const TerminalProfile profile = DetectProfile(
        [&c](std::string_view name) -> std::optional<std::string> {
          if (name == "TERM") return c.term;
          return std::nullopt;
        },
        true);
    EXPECT_EQ(Run(terminal, profile), 129) << message;
    EXPECT_TRUE(shown) << "the document's line, as " << c.term << " shows it";
    const auto c1 = [](char byte) {
      const auto code = static_cast<unsigned char>(byte);
      return code >= 0x80 && code < 0xA0;
    };
    EXPECT_EQ(std::any_of(terminal.written.begin(), terminal.written.end(), c1), c.c1Bytes);
  }
}

TEST_F(Session, RunTimeErrorIsReportedAfterTheTerminalIsRestored) {
  std::filesystem::remove(folder / "computer.fnt");
  FakeTerminal terminal(80, 25);
  terminal.Type(" ", testing::kTitleFadedIn);
  EXPECT_EQ(Run(terminal), 2);
  EXPECT_TRUE(message.starts_with("Runtime error 2 at ")) << message;
  ExpectRestored(terminal);
}

}  // namespace
}  // namespace appgen
