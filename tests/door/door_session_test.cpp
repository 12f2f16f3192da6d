// The program as a door, in-process: the door's port over a simulated BBS terminal
// (libvterm reading code page 437), the whole program from title to exit, and the rules
// of a call (time left, idle) with their notices.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "fake_terminal.h"
#include "hosts/door/door_port.h"
#include "hosts/door/door_profile.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/cterm/cterm_sequences.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "screen_match.h"
#include "stream_check.h"
#include "testing/testing.h"
#include "vterm_screen.h"

namespace appgen {
namespace {

using testing::FakeTerminal;

constexpr const char* kDown = "\x1b[B";
constexpr const char* kEsc = "\x1b";

class DoorSession : public ::testing::Test {
 protected:
  DoorSession() { testing::CopyDataFiles(folder.path()); }

  int Run(FakeTerminal& terminal, const DoorPortSettings& settings, bool probeSize = false) {
    testing::InFolder here(folder.path());
    DoorPort port(terminal, settings);
    // The door's own profile; its questions only where a test asks for the size, so that
    // the others can hold the door to the BBS subset byte for byte.
    TerminalProfile profile = DoorProfile(OutputEncoding::Cp437, probeSize);
    if (!probeSize) profile.probe = ProbeQueries::None;
    if (linkBitsPerSecond > 0) profile.assumedRate = static_cast<std::uint64_t>(linkBitsPerSecond) / 10;
    const SessionResult result =
        RunTerminalSession(port, profile, RunAppgen,
                           [&](TerminalHost* host, Pc* pc) {
                             host_ = host;
                             pc_ = pc;
                           });
    ended = port.Ended();
    capabilities = port.Capabilities();
    savedApplications = result.saved;
    return result.code;
  }

  // The terminal shows the emulated screen, from inside the run.
  void ExpectShown(FakeTerminal& terminal, const std::string& what) {
    ASSERT_NE(pc_, nullptr);
    // Through the host's window onto a screen taller than the terminal.
    const Viewport& view = host_->View();
    EXPECT_EQ(testing::ScreenDifferences(terminal.screen, pc_->adapter, ColourMode::AnsiBbs, view,
                                         OutputEncoding::Cp437),
              "")
        << what;
    EXPECT_EQ(testing::CursorDifferences(terminal.screen, pc_->adapter, view, false), "") << what;
  }

  static std::string BottomRow(const FakeTerminal& terminal) {
    return terminal.screen.RowText(terminal.screen.Rows() - 1);
  }

  testing::TempFolder folder;
  Pc* pc_ = nullptr;
  TerminalHost* host_ = nullptr;
  std::optional<SessionEnd> ended;
  std::vector<SavedApplication> savedApplications;
  TerminalCapabilities capabilities;
  int linkBitsPerSecond = 0;  // the caller's link as the drop file gives it
};

TEST_F(DoorSession, TitleMenuViewerFormAndExitOnABbsTerminal) {
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    FakeTerminal terminal(80, rows, OutputEncoding::Cp437);
    terminal.Type(" ", 3 * kSecond);  // the title picture has faded in
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "main screen");
      EXPECT_NE(terminal.screen.RowText(14).find("View Rules and Regulations"),
                std::string::npos);
    });
    terminal.Type("\r");
    terminal.WhenIdle([&] { ExpectShown(terminal, "viewer"); });
    terminal.Type(kDown);
    terminal.WhenIdle([&] { ExpectShown(terminal, "viewer, a line down"); });
    terminal.Type(kEsc);
    terminal.WhenIdle([&] { ExpectShown(terminal, "main screen again"); });
    terminal.Type(kDown);
    terminal.Type(kDown);
    terminal.Type("\r");
    terminal.WhenIdle([&] { ExpectShown(terminal, "first question"); });
    terminal.Type("Munin\r");
    terminal.WhenIdle([&] { ExpectShown(terminal, "second question"); });
    terminal.Type("\x03");  // Ctrl+C
    DoorPortSettings settings;
    settings.fallbackRows = rows;
    EXPECT_EQ(Run(terminal, settings), 255);
    EXPECT_TRUE(terminal.Done());
    EXPECT_FALSE(ended);
    EXPECT_EQ(terminal.faults, std::vector<std::string>{});
    EXPECT_EQ(testing::OutsideTheBbsSubset(terminal.written), "");
    EXPECT_FALSE(terminal.screen.AltScreen());
    EXPECT_TRUE(terminal.screen.CursorVisible());
  }
}

TEST_F(DoorSession, ANeverAnsweringTerminalAt9600HasUnderASecondQueuedAndEndsWithinOne) {
  // A 9,600 bit/s modem (960 bytes a second) and a terminal that answers nothing.
  linkBitsPerSecond = 9600;
  constexpr std::uint64_t kRate = 960;
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  terminal.SetLinkRate(kRate);
  terminal.Answer(false);
  terminal.Type(" ", 8 * kSecond);  // the title picture is complete
  terminal.Type(kDown, 15 * kSecond);
  terminal.Type("\r", 3 * kSecond);  // the rules
  terminal.Type("\x1b[6~", 8 * kSecond);
  terminal.Type(kEsc, 8 * kSecond);
  terminal.Type(kEsc, 15 * kSecond);  // to the exit screen
  terminal.Type(" ", 5 * kSecond);    // and out
  DoorPortSettings settings;
  settings.fallbackRows = 25;
  EXPECT_EQ(Run(terminal, settings, true), 0);
  EXPECT_TRUE(terminal.Done());
  // What was on its way after each write, the link draining at its rate meanwhile.
  Nanoseconds linkFree = 0;
  std::uint64_t mostQueued = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < terminal.writeTimes.size(); ++i) {
    const Nanoseconds at = terminal.writeTimes[i];
    linkFree = std::max(linkFree, at) + static_cast<Nanoseconds>(terminal.writeEnds[i] - from) *
                                            kSecond / static_cast<Nanoseconds>(kRate);
    from = terminal.writeEnds[i];
    mostQueued = std::max(mostQueued, static_cast<std::uint64_t>((linkFree - at) * static_cast<Nanoseconds>(kRate) / kSecond));
  }
  EXPECT_LE(mostQueued, 1200u);
  EXPECT_GT(terminal.written.size(), 15000u) << "the whole session went";
  // The last write is the door's goodbye, right at the exit key: the caller sees it
  // within a second.
  EXPECT_LT(linkFree - terminal.writeTimes.back(), kSecond);
}

TEST_F(DoorSession, KeysTypedDuringTheTitleAreKept) {
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  // The title's key and Down at once, while the picture is still fading in.
  terminal.Type(std::string(" ") + kDown, 500 * kMillisecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "main screen");
    EXPECT_NE(terminal.screen.RowText(14).find("View Message Bases"), std::string::npos)
        << "Down has turned the menu: " << terminal.screen.RowText(14);
  });
  DoorPortSettings settings;
  settings.fallbackRows = 25;
  EXPECT_EQ(Run(terminal, settings), 129);
  EXPECT_TRUE(terminal.Done());
}

TEST_F(DoorSession, TheWheelAndAltArrowsMoveTheWindowOverTheViewerWhileItIsTaller) {
  constexpr const char* kWheelOn = "\x1b[?1000h";
  constexpr const char* kWheelOff = "\x1b[?1000l";
  const auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const int rows : {25, 24, 50}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const bool taller = rows < 50;
    FakeTerminal terminal(80, rows, OutputEncoding::Cp437);
    // The terminal shows the viewer's rows from `top` on, whatever the host thinks.
    const auto expectTop = [&](int top, const char* what) {
      terminal.WhenIdle([&terminal, this, top, what, rows, taller] {
        ASSERT_NE(pc_, nullptr);
        EXPECT_EQ(terminal.screen.MouseReported(), taller) << what;
        Viewport view;
        view.Fit(80, 50, 80, rows);
        view.Scroll(top);
        EXPECT_EQ(testing::ScreenDifferences(terminal.screen, pc_->adapter, ColourMode::AnsiBbs,
                                             view, OutputEncoding::Cp437),
                  "")
            << what;
      });
    };
    terminal.Type(" ", 3 * kSecond);
    // The 25-row main screen is taller than 24 rows only.
    terminal.WhenIdle([&] { EXPECT_EQ(terminal.screen.MouseReported(), rows < 25) << "main screen"; });
    terminal.Type("\r");  // the rules, 50 rows
    expectTop(0, "viewer");
    terminal.Wheel(false);
    expectTop(taller ? 3 : 0, "wheel down");
    terminal.Type("\x1b\x1b[B");  // PuTTY's Alt+Down
    expectTop(taller ? 4 : 0, "PuTTY's Alt+Down");
    terminal.Type("\x1b[1;3B");  // xterm's Alt+Down
    expectTop(taller ? 5 : 0, "xterm's Alt+Down");
    terminal.Type("\x1b[1;2B");  // xterm's Shift+Down
    expectTop(taller ? 6 : 0, "xterm's Shift+Down");
    terminal.Wheel(true);
    expectTop(taller ? 3 : 0, "wheel up");
    terminal.Type("\x1b\x1b[A");
    expectTop(taller ? 2 : 0, "PuTTY's Alt+Up");
    terminal.Type("\x1b[1;3A");
    expectTop(taller ? 1 : 0, "xterm's Alt+Up");
    terminal.Type(kEsc);  // back to the main screen: the mouse is the terminal's again
    terminal.WhenIdle([&] {
      EXPECT_EQ(terminal.screen.MouseReported(), rows < 25) << "main screen again";
      ExpectShown(terminal, "main screen again");
    });
    terminal.Type("\r");
    expectTop(0, "viewer again");
    terminal.Type("", 2 * 60 * kSecond);  // the call's time runs out in the viewer
    DoorPortSettings settings;
    settings.fallbackRows = rows;
    settings.limits.timeLeft = 90 * kSecond;
    EXPECT_EQ(Run(terminal, settings), kTimeUpExit);
    EXPECT_EQ(ended, SessionEnd::Time);
    EXPECT_FALSE(terminal.screen.MouseReported()) << "the terminal is left as it was";
    // On at each entry to a taller screen, off at each way out; not at every frame.
    const int entries = rows == 24 ? 1 : taller ? 2 : 0;
    EXPECT_EQ(count(terminal.written, kWheelOn), entries);
    EXPECT_EQ(count(terminal.written, kWheelOff), entries);
    EXPECT_EQ(count(terminal.written, "\x1b[?1006h"), count(terminal.written, kWheelOn));
    EXPECT_EQ(testing::OutsideTheBbsSubset(terminal.written), "");
  }
}

TEST_F(DoorSession, WithoutAPtyTheProbeFindsTheSizeAndKeepsCtermsAnswer) {
  // Pipes: no size but the probe's. SyncTERM at 80x25 answers where the cursor stopped,
  // then its device attributes.
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  terminal.Type("\x1b[25;80R\x1b[=67;84;101;114;109;1;316c", 50 * kMillisecond);
  terminal.Type("\x1b[=1;3;4;5n", 10 * kMillisecond);  // not asked: ignored
  terminal.Type(" ", 3 * kSecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "main screen on 25 rows");
    EXPECT_EQ(BottomRow(terminal).find("appgen needs"), std::string::npos) << BottomRow(terminal);
  });
  DoorPortSettings settings;
  settings.fallbackRows = 24;  // what the door would take without the answer
  EXPECT_EQ(Run(terminal, settings, true), 129);
  EXPECT_TRUE(terminal.written.starts_with("\x1b[?7l\x1b[?25l\x1b" "7\x1b[255;255H\x1b[6n\x1b" "8\x1b[c"))
      << ::testing::PrintToString(terminal.written.substr(0, 40));
  EXPECT_EQ(capabilities.columns, 80);
  EXPECT_EQ(capabilities.rows, 25);
  EXPECT_TRUE(capabilities.cterm);
}

// SyncTERM's answers at start: where the cursor stopped, "CTerm", its features; and the
// first free font slot whenever it is asked.
void AnswerAsSyncterm(FakeTerminal& terminal, int rows, const std::string& features) {
  terminal.Type("\x1b[" + std::to_string(rows) + ";80R\x1b[=67;84;101;114;109;1;316c",
                50 * kMillisecond);
  terminal.Type("\x1b[<" + features + "c", 10 * kMillisecond);
  terminal.AnswerFontState(43);
}

std::vector<std::uint8_t> FontFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  bytes.resize(kCtermFontBytes);
  return bytes;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(DoorSession, SynctermGetsTheFontsThePaletteFadesOrTheSixelPictureAllUndoneAtTheEnd) {
  const std::string computer = LoadFont(43, FontFile(folder.path() / "computer.fnt"));
  const std::string broadway = LoadFont(44, FontFile(folder.path() / "broadway.fnt"));
  const std::string pair = "\x1b[0;43 D\x1b[1;44 D\x1b[?31h";
  struct Case {
    const char* what;
    std::string features;
    bool sixel;
  };
  for (const Case& c : {Case{"fonts and palette", "1;3;5", false},
                        Case{"fonts, palette and pixels", "1;3;4;5", true}}) {
    SCOPED_TRACE(c.what);
    FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
    AnswerAsSyncterm(terminal, 25, c.features);
    std::size_t titleBytes = 0;
    terminal.Type(" ", 3 * kSecond);  // the title picture has faded in
    terminal.WhenIdle([&] {
      ExpectShown(terminal, "main screen");
      titleBytes = terminal.written.size();
    });
    // The menu reads its first key before its loop looks for Esc: the first Esc is
    // passed over, the second leaves; a key ends the exit marquee.
    terminal.Type(kEsc, 50 * kMillisecond);
    terminal.Type(kEsc, 500 * kMillisecond);
    terminal.Type(" ", 2 * kSecond);
    DoorPortSettings settings;
    EXPECT_EQ(Run(terminal, settings, true), 0);
    EXPECT_TRUE(terminal.Done());
    const std::string& written = terminal.written;
    EXPECT_EQ(terminal.faults, std::vector<std::string>{});
    const std::string title = written.substr(0, titleBytes);
    // The title picture: a sixel image, or cells whose colours fade.
    EXPECT_EQ(Count(title, "\x1bP0;1;0q\"1;1;640;400") > 0, c.sixel);
    EXPECT_EQ(Count(title, "\x1b[?80l"), c.sixel ? 1u : 0u);
    if (!c.sixel) {
      EXPECT_GT(Count(title, "\x1b]4;"), 100u) << "the fades as palette changes";
      EXPECT_EQ(Count(title, "\x1b]104\x1b\\"), 2u) << "the end of each fade";
    }
    // Each font loaded once, in slots the terminal said were free, then given to normal
    // and bright characters; back to the terminal's font for the exit screen's mode set
    // only until the font pair is loaded again.
    EXPECT_EQ(Count(written, computer), 1u);
    EXPECT_EQ(Count(written, broadway), 1u);
    EXPECT_LT(written.find(computer), written.find(broadway));
    EXPECT_GE(Count(written, pair), 1u);
    // Everything undone at the end, after the last extra.
    const std::string undo = UndoCtermExtras() + (c.sixel ? "\x1b[?80h" : "");
    const std::size_t undone = written.rfind(undo);
    ASSERT_NE(undone, std::string::npos);
    for (const char* extra : {"\x1b[?31h", "\x1b]4;", "3 D", "4 D", "\x1bP"}) {
      const std::size_t last = written.rfind(extra);
      EXPECT_TRUE(last == std::string::npos || last < undone)
          << ::testing::PrintToString(std::string(extra));
    }
    EXPECT_TRUE(terminal.screen.CursorVisible());
  }
}

TEST_F(DoorSession, SynctermIsLeftAsItWasAfterAHangUpInTheForm) {
  FakeTerminal terminal(80, 24, OutputEncoding::Cp437);
  AnswerAsSyncterm(terminal, 24, "1;3;5");
  terminal.Type(" ", 3 * kSecond);
  terminal.Type(kDown);
  terminal.Type(kDown);
  terminal.Type("\r");
  terminal.WhenIdle([&] { ExpectShown(terminal, "first question"); });
  terminal.Type("Munin\r");
  terminal.Hangup(500 * kMillisecond);
  EXPECT_EQ(Run(terminal, DoorPortSettings{}, true), 129);
  const std::string& written = terminal.written;
  const std::size_t undone = written.rfind(UndoCtermExtras());
  ASSERT_NE(undone, std::string::npos);
  // The form was shown in the font pair (its mode set and font-pair step come between
  // two frames: the terminal's fonts stay), and that is undone.
  const std::size_t form = written.rfind("\x1b[?31h");
  ASSERT_NE(form, std::string::npos);
  EXPECT_LT(form, undone);
  EXPECT_EQ(written.find("\x1b[?31l", form), undone + 28);
}

TEST_F(DoorSession, OtherTerminalsAndSynctermAt80x50GetNoneOfTheExtras) {
  struct Case {
    const char* what;
    std::string answers;
    int rows;
  };
  const Case cases[] = {
      {"xterm with sixels", "\x1b[25;80R\x1b[?62;4;22c", 25},
      {"SyncTERM in 80x50", "\x1b[50;80R\x1b[=67;84;101;114;109;1;316c", 50},
      {"no answer", "", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTerminal terminal(80, c.rows, OutputEncoding::Cp437);
    terminal.Type(c.answers, 50 * kMillisecond);
    if (c.rows == 50) terminal.Type("\x1b[<1;3;4;5c", 10 * kMillisecond);
    terminal.AnswerFontState(43);
    terminal.Type(" ", 3 * kSecond);
    terminal.Type(kDown);
    terminal.Type(kDown);
    terminal.Type("\r");
    terminal.Type("Munin\r", kSecond);
    terminal.Hangup(500 * kMillisecond);
    EXPECT_EQ(Run(terminal, DoorPortSettings{}, true), 129);
    const std::string& written = terminal.written;
    for (const char* extra : {"CTerm", "\x1b[?31", "\x1b]", "\x1b[?80", "\x1bP"})
      EXPECT_EQ(written.find(extra), std::string::npos) << ::testing::PrintToString(std::string(extra));
    EXPECT_FALSE(std::regex_search(written, std::regex("\x1b\\[[0-9;]* D")));
    // After the start-up questions, only the BBS subset.
    const std::size_t asked = written.find("\x1b[c");
    ASSERT_NE(asked, std::string::npos);
    std::string after = written.substr(asked + 3);
    if (after.starts_with("\x1b[<c")) after = after.substr(4);
    if (after.starts_with("\x1b[=1n")) after = after.substr(5);
    EXPECT_EQ(testing::OutsideTheBbsSubset(after), "");
  }
}

// SyncTERM as far as the title picture goes: its cells (libvterm) and its 16 palette
// colours as the door sets them (OSC 4, OSC 104); it answers the door's questions as a
// SyncTERM with the palette feature. At every frame sent during the picture it notes the
// mean colour it shows beside the emulated picture's. One key ends the title; the call
// ends at the menu.
class PaletteTerminal final : public TerminalPort {
 public:
  struct Frame {
    std::array<double, 3> shown{};     // mean red, green, blue of the terminal's screen
    std::array<double, 3> emulated{};  // of the emulated picture
  };

  PaletteTerminal() : screen_(80, 25) { Reset(); }

  void Watch(const Pc* pc) { pc_ = pc; }
  Nanoseconds Now() override { return now_; }
  PortEvents Wait(Nanoseconds deadline, bool programIdle) override {
    PortEvents events;
    if (!answers_.empty()) {
      events.bytes = std::move(answers_);
      answers_.clear();
      return events;
    }
    if (programIdle && pc_ != nullptr && !pc_->adapter.IsGraphicsMode()) {
      events.closed = true;  // the menu: enough
      return events;
    }
    constexpr Nanoseconds kKeyAt = 3 * kSecond;  // the picture has faded in
    if (!keyed_ && deadline >= kKeyAt) {
      now_ = std::max(now_, kKeyAt);
      keyed_ = true;
      events.bytes = " ";
      return events;
    }
    now_ = std::max(now_, deadline);
    return events;
  }
  bool Write(std::string_view bytes) override {
    if (bytes.find("\x1b[c") != std::string_view::npos)
      answers_ += "\x1b[=67;84;101;114;109;1;316c";
    if (bytes.find("\x1b[<c") != std::string_view::npos) answers_ += "\x1b[<0;3c";
    for (std::size_t at = bytes.find("\x1b]"); at != std::string_view::npos;
         at = bytes.find("\x1b]", at + 1)) {
      if (bytes.substr(at).starts_with("\x1b]104\x1b\\")) Reset();
      int index = 0;
      unsigned r = 0, g = 0, b = 0;
      const std::string osc(bytes.substr(at, 32));
      if (std::sscanf(osc.c_str(), "\x1b]4;%d;rgb:%2x/%2x/%2x", &index, &r, &g, &b) == 4)
        palette_.at(static_cast<std::size_t>(index)) = r << 16 | g << 8 | b;
    }
    screen_.Feed(testing::CheckStream(bytes, OutputEncoding::Cp437).utf8);
    if (pc_ != nullptr && pc_->adapter.IsGraphicsMode()) frames.push_back(Look());
    return true;
  }
  TerminalSize Size() override { return {80, 25, 0, 0}; }

  std::vector<Frame> frames;

 private:
  void Reset() {
    for (int vga = 0; vga < 16; ++vga)
      palette_[static_cast<std::size_t>(AnsiColourIndex(vga))] = kVgaColours[static_cast<std::size_t>(vga)];
  }
  static double Cover(char32_t glyph) {
    switch (glyph) {
      case U' ': return 0;
      case U'\u2591': return 0.25;
      case U'\u2593': return 0.75;
      case U'\u2588': return 1;
      default: return 0.5;  // the halves, the middle shade
    }
  }
  Frame Look() const {
    Frame frame;
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const testing::VtermScreen::Cell cell = screen_.At(column, row);
        int fg = std::max(testing::VtermScreen::Index(cell.fg), 0);
        if (cell.bold && fg < 8) fg += 8;
        const int bg = std::max(testing::VtermScreen::Index(cell.bg), 0);
        const double cover = Cover(cell.glyph);
        for (int c = 0; c < 3; ++c) {
          const auto channel = [&](int index) {
            return static_cast<double>(palette_[static_cast<std::size_t>(index & 15)] >> (16 - 8 * c) & 0xFF);
          };
          frame.shown[static_cast<std::size_t>(c)] += (channel(fg) * cover + channel(bg) * (1 - cover)) / 2000.0;
        }
      }
    }
    const auto memory = pc_->adapter.GraphicsMemory();
    for (std::size_t i = 0; i < Adapter::kGraphicsPixels; ++i) {
      for (int c = 0; c < 3; ++c)
        frame.emulated[static_cast<std::size_t>(c)] +=
            pc_->adapter.DacComponent(memory[i], c) * 255.0 / 63.0 / 64000.0;
    }
    return frame;
  }

  const Pc* pc_ = nullptr;
  testing::VtermScreen screen_;
  std::array<std::uint32_t, 16> palette_{};
  std::string answers_;
  Nanoseconds now_ = 0;
  bool keyed_ = false;
};

TEST_F(DoorSession, TheTitleFadesOnSynctermByItsPaletteAsOnTheVga) {
  testing::InFolder here(folder.path());
  PaletteTerminal terminal;
  DoorPort port(terminal, DoorPortSettings{});
  RunTerminalSession(port, DoorProfile(OutputEncoding::Cp437, false), RunAppgen,
                     [&](TerminalHost*, Pc* pc) { terminal.Watch(pc); });
  ASSERT_GT(terminal.frames.size(), 20u);
  // At rest between the fades the terminal shows the picture in its own colours: the
  // brightest frame of each.
  PaletteTerminal::Frame rest;
  for (const auto& frame : terminal.frames) {
    if (frame.emulated[0] + frame.emulated[1] + frame.emulated[2] >
        rest.emulated[0] + rest.emulated[1] + rest.emulated[2])
      rest = frame;
  }
  // Through both fades each channel of the screen keeps the emulated picture's share of
  // its full brightness (a palette colour set at the wrong index, or at the wrong scale,
  // would not).
  int compared = 0;
  double worst = 0;
  for (const auto& frame : terminal.frames) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double emulated = frame.emulated[c] / rest.emulated[c];
      if (emulated < 0.15) continue;  // cells still black before the colours can be told
      worst = std::max(worst, std::abs(frame.shown[c] / rest.shown[c] - emulated));
      ++compared;
    }
  }
  EXPECT_GT(compared, 60);
  EXPECT_LT(worst, 0.1);
  RecordProperty("worst_channel_difference", std::to_string(worst));
}

TEST(DoorPortSize, WhereTheSizeComesFromAndHowLargeItMayBe) {
  using namespace std::literals;
  struct Case {
    const char* what;
    DoorPortSettings settings;
    std::string wire;  // what the caller sends first
    int columns;
    int rows;
  };
  DoorPortSettings plain;
  plain.fallbackRows = 25;
  DoorPortSettings telnet = plain;
  telnet.telnet = true;
  DoorPortSettings pty = plain;
  pty.channelSize = true;
  DoorPortSettings forced = telnet;
  forced.rows = 24;
  const Case cases[] = {
      {"nothing tells: the fallback", plain, "", 80, 25},
      {"the pty", pty, "", 100, 30},
      {"telnet's window size", telnet, "\xff\xfa\x1f\x00\x50\x00\x32\xff\xf0"s, 80, 50},
      {"a window size past any terminal", telnet, "\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0"s,
       255, 255},
      {"--rows over telnet", forced, "\xff\xfa\x1f\x00\x50\x00\x32\xff\xf0"s, 80, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTerminal terminal(100, 30);
    terminal.Type(c.wire);
    DoorPort port(terminal, c.settings);
    port.Wait(kSecond, false);
    const TerminalSize size = port.Size();
    EXPECT_EQ(size.columns, c.columns);
    EXPECT_EQ(size.rows, c.rows);
  }
}

TEST_F(DoorSession, TimeLeftNoticeShowsOnTheBottomRowAndTimeUpEndsTheCall) {
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  std::string before;
  terminal.Type(" ", 3 * kSecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "main screen, no notice");
    before = BottomRow(terminal);
  });
  terminal.Type("", 7500 * kMillisecond);  // at 10 s one minute is left
  terminal.WhenIdle([&] {
    EXPECT_EQ(BottomRow(terminal).find(" You have 1 minute left in this call."), 0u)
        << BottomRow(terminal);
  });
  terminal.Type("", 3 * kSecond);
  terminal.WhenIdle([&] {
    ExpectShown(terminal, "bottom row given back");
    EXPECT_EQ(BottomRow(terminal), before);
  });
  terminal.Type("", 2 * 60 * kSecond);  // more than the time left
  DoorPortSettings settings;
  settings.fallbackRows = 25;
  settings.limits.timeLeft = 70 * kSecond;
  EXPECT_EQ(Run(terminal, settings), kTimeUpExit);
  EXPECT_EQ(ended, SessionEnd::Time);
  EXPECT_LT(terminal.writeTimes.back(), 71 * kSecond);
}

TEST_F(DoorSession, IdleCallerIsWarnedThenLetGo) {
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  terminal.Type(" ", 3 * kSecond);
  terminal.WhenIdle([&] { ExpectShown(terminal, "main screen"); });
  terminal.Type("", 11 * kSecond);  // 14 s: a second after the warning at 13 s
  Nanoseconds lastKey = 0;
  terminal.WhenIdle([&] {
    EXPECT_NE(BottomRow(terminal).find("this call ends in 10 seconds"), std::string::npos)
        << BottomRow(terminal);
    lastKey = terminal.Now();
  });
  terminal.Type(kDown);  // a key takes the warning away and starts the count again
  terminal.WhenIdle([&] { ExpectShown(terminal, "menu turned, no warning"); });
  terminal.Type("", 5 * 60 * kSecond);
  DoorPortSettings settings;
  settings.fallbackRows = 25;
  settings.limits.idle = 20 * kSecond;
  EXPECT_EQ(Run(terminal, settings), kIdleExit);
  EXPECT_EQ(ended, SessionEnd::Idle);
  // Twenty seconds after the last key (typed as soon as the check was done).
  EXPECT_GE(terminal.writeTimes.back(), lastKey + 20 * kSecond);
  EXPECT_LT(terminal.writeTimes.back(), lastKey + 21 * kSecond);
}

}  // namespace
}  // namespace appgen
