// What a caller of the door sees of the program's look on a BBS terminal (libvterm reading
// code page 437): the program's own colours whatever the terminal's default colours, the
// cursor where the program shows it, and SyncTERM's fonts in place before any text drawn in
// them.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "hosts/door/door_port.h"
#include "hosts/terminal/cterm/cterm_sequences.h"
#include "hosts/terminal/terminal_host.h"
#include "main/program.h"
#include "pc/bios_fonts.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "screen_match.h"
#include "testing/testing.h"
#include "vterm_screen.h"

namespace appgen {
namespace {

using testing::FakeTerminal;

constexpr const char* kDown = "\x1b[B";
constexpr const char* kEsc = "\x1b";

// The port between the door and the fake terminal: at every write it notes what the
// emulated PC showed, and calls `afterWrite` once the terminal has taken the bytes.
class WatchedTerminal final : public TerminalPort {
 public:
  struct Written {
    std::size_t from = 0;  // where it starts in the terminal's `written`
    std::size_t to = 0;
    bool text = false;      // the adapter in a text mode
    bool fontPair = false;  // its characters drawn in fonts the program loaded
  };

  explicit WatchedTerminal(FakeTerminal& terminal) : terminal_(terminal) {}

  const Pc* pc = nullptr;
  std::vector<Written> writes;
  std::function<void()> afterWrite;

  Nanoseconds Now() override { return terminal_.Now(); }
  PortEvents Wait(Nanoseconds deadline, bool programIdle) override {
    return terminal_.Wait(deadline, programIdle);
  }
  bool Write(std::string_view bytes) override {
    Written note;
    note.from = terminal_.written.size();
    if (pc != nullptr) {
      note.text = !pc->adapter.IsGraphicsMode();
      note.fontPair = note.text && pc->adapter.CellHeight() == 16 && LoadedFont(pc->adapter);
    }
    const bool taken = terminal_.Write(bytes);
    note.to = terminal_.written.size();
    writes.push_back(note);
    if (afterWrite) afterWrite();
    return taken;
  }
  TerminalSize Size() override { return terminal_.Size(); }
  void Resynchronise(Nanoseconds emulatedNow) override { terminal_.Resynchronise(emulatedNow); }
  void Probed(const TerminalCapabilities& answers) override { terminal_.Probed(answers); }

 private:
  // Whether block 0 holds a font other than the BIOS's own (the program loaded its pair).
  static bool LoadedFont(const Adapter& adapter) {
    for (int character = 0; character < 256; ++character) {
      const auto glyph = adapter.Glyph(0, character);
      if (!std::equal(glyph.begin(), glyph.begin() + 16,
                      kBiosFont8x16.begin() + character * 16))
        return true;
    }
    return false;
  }

  FakeTerminal& terminal_;
};

class DoorLook : public ::testing::Test {
 protected:
  DoorLook() { testing::CopyDataFiles(folder.path()); }

  // Runs the whole program as a door over `terminal`, probing it as the door does; or,
  // with `door` false, in the terminal front-end in 16 colours and UTF-8.
  int Run(WatchedTerminal& watched, bool door = true) {
    testing::InFolder here(folder.path());
    DoorPort port(watched, DoorPortSettings{});
    TerminalProfile profile;
    profile.colours = door ? ColourMode::AnsiBbs : ColourMode::Ansi16;
    profile.encoding = door ? OutputEncoding::Cp437 : OutputEncoding::Utf8;
    profile.escapeDelay = 200 * kMillisecond;
    profile.probe = door ? ProbeQueries::Door : ProbeQueries::None;
    profile.probeSize = door;
    profile.ctermExtras = door;
    TerminalHost host(door ? static_cast<TerminalPort&>(port) : watched, profile);
    Pc pc(host);
    pc_ = &pc;
    watched.pc = &pc;
    int code = 0;
    try {
      host.Start();
      code = RunAppgen(pc);
    } catch (const ProgramExit& end) {
      code = end.code;
    }
    host.Finish();
    watched.pc = nullptr;
    pc_ = nullptr;
    return code;
  }

  testing::TempFolder folder;
  Pc* pc_ = nullptr;
};

// The colours of every cell as the terminal shows them: the background, and the
// foreground where a glyph shows it.
std::vector<std::uint32_t> ShownColours(const testing::VtermScreen& screen) {
  std::vector<std::uint32_t> colours;
  for (int row = 0; row < screen.Rows(); ++row) {
    for (int column = 0; column < screen.Columns(); ++column) {
      const testing::VtermScreen::Cell cell = screen.At(column, row);
      colours.push_back(screen.Rgb(cell.bg));
      const bool blank = cell.glyph == 0 || cell.glyph == U' ';
      colours.push_back(blank ? 0 : screen.Rgb(cell.fg));
    }
  }
  return colours;
}

// In the door and in the terminal front-end's 16 colours alike.
TEST_F(DoorLook, EveryCellHasTheProgramsColoursWhateverTheTerminalsDefaults) {
  struct Defaults {
    const char* what;
    std::uint32_t fg;
    std::uint32_t bg;
  };
  const Defaults defaults[] = {{"white on black", 0xFFFFFF, 0x000000},
                               {"black on white", 0x000000, 0xFFFFFF}};
  for (const bool door : {true, false}) {
    SCOPED_TRACE(door ? "door" : "terminal");
    std::vector<std::vector<std::uint32_t>> seen[2];
    std::uint64_t bytes[2] = {};
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(defaults[run].what);
      FakeTerminal terminal(80, 25, door ? OutputEncoding::Cp437 : OutputEncoding::Utf8);
      terminal.screen.SetDefaultColours(defaults[run].fg, defaults[run].bg);
      const auto look = [&] { seen[run].push_back(ShownColours(terminal.screen)); };
      if (door) terminal.Type("\x1b[25;80R", 50 * kMillisecond);  // no CTerm: plain ANSI-BBS
      terminal.Type(" ", 3 * kSecond);
      terminal.WhenIdle(look);  // the menu
      terminal.Type("\r");
      terminal.WhenIdle(look);  // the rules
      terminal.Type(kDown);
      terminal.WhenIdle(look);  // scrolled a line
      terminal.Type(kEsc);
      terminal.WhenIdle(look);  // the menu again
      terminal.Type(kDown);
      terminal.Type(kDown);
      terminal.Type("\r");
      terminal.WhenIdle(look);  // the first question
      terminal.Type("Munin\r");
      terminal.WhenIdle(look);  // the second
      terminal.Type("\x03");
      WatchedTerminal watched(terminal);
      // The title picture, faded in, just before the key (it waits for the key without
      // resting: no idle look).
      std::vector<std::uint32_t> title;
      watched.afterWrite = [&] {
        if (pc_ != nullptr && pc_->adapter.IsGraphicsMode() && terminal.Now() < 3 * kSecond)
          title = ShownColours(terminal.screen);
      };
      EXPECT_EQ(Run(watched, door), 255);
      EXPECT_TRUE(terminal.Done());
      seen[run].insert(seen[run].begin(), title);
      bytes[run] = terminal.written.size();
    }
    ASSERT_EQ(seen[0].size(), 7u);
    ASSERT_EQ(seen[1].size(), seen[0].size());
    for (std::size_t screen = 0; screen < seen[0].size(); ++screen) {
      std::size_t differ = 0;
      for (std::size_t i = 0; i < seen[0][screen].size(); ++i)
        differ += seen[0][screen][i] != seen[1][screen][i];
      EXPECT_EQ(differ, 0u) << "screen " << screen;
    }
    EXPECT_EQ(bytes[0], bytes[1]);
  }
}

// Some terminals draw a font's block or half block a pixel wider than its cell, and
// drawing the cell anew leaves that pixel on its neighbour: the title picture's cells
// give way to the menu on a cleared screen, not cell by cell.
TEST_F(DoorLook, TheMenuComesOnAClearedScreenAfterTheTitlePicture) {
  for (const bool door : {true, false}) {
    SCOPED_TRACE(door ? "door" : "terminal");
    FakeTerminal terminal(80, 25, door ? OutputEncoding::Cp437 : OutputEncoding::Utf8);
    if (door) terminal.Type("\x1b[25;80R\x1b[?1;2c", 50 * kMillisecond);
    terminal.Type(" ", 3 * kSecond);
    terminal.WhenIdle([] {});
    WatchedTerminal watched(terminal);
    EXPECT_EQ(Run(watched, door), 129);
    bool picture = false;
    std::string firstText;
    for (const WatchedTerminal::Written& write : watched.writes) {
      if (!write.text) {
        picture = true;
      } else if (picture) {
        firstText = terminal.written.substr(write.from, write.to - write.from);
        break;
      }
    }
    ASSERT_FALSE(firstText.empty()) << "the picture, then text";
    EXPECT_NE(firstText.find("\x1b[2J"), std::string::npos) << ::testing::PrintToString(firstText.substr(0, 80));
  }
}

// The cursor as the program leaves it, screen by screen: none in the title picture or the
// viewer (the program hides it there); in the menu, the form and under the exit marquee
// the normal cursor, where the PC shows it (the title picture's mode sets bring it back).
TEST_F(DoorLook, TheCursorIsWhereTheProgramShowsIt) {
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  struct Seen {
    const char* screen;
    bool visible;
    int column;
    int row;
  };
  std::vector<Seen> seen;
  const auto look = [&](const char* screen) {
    return [&, screen] {
      seen.push_back({screen, terminal.screen.CursorVisible(), terminal.screen.CursorColumn(),
                      terminal.screen.CursorRow()});
      EXPECT_EQ(testing::CursorDifferences(terminal.screen, pc_->adapter, false), "")
          << screen;
    };
  };
  terminal.Type("\x1b[25;80R", 50 * kMillisecond);
  terminal.Type(" ", 3 * kSecond);
  terminal.WhenIdle(look("menu"));
  terminal.Type("\r");
  terminal.WhenIdle(look("viewer"));
  terminal.Type(kEsc);
  terminal.WhenIdle(look("menu again"));
  terminal.Type(kDown);
  terminal.Type(kDown);
  terminal.Type("\r");
  terminal.WhenIdle(look("form"));
  terminal.Hangup(500 * kMillisecond);
  WatchedTerminal watched(terminal);
  // The title picture: no cursor at any frame of it (it waits for its key without
  // resting: no idle look).
  int titleFrames = 0;
  watched.afterWrite = [&] {
    if (pc_ == nullptr || !pc_->adapter.IsGraphicsMode()) return;
    ++titleFrames;
    EXPECT_FALSE(terminal.screen.CursorVisible()) << "title picture";
  };
  EXPECT_EQ(Run(watched), 129);
  EXPECT_GT(titleFrames, 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[1].visible) << seen[1].screen;
  for (const std::size_t i : {0u, 2u}) {
    EXPECT_TRUE(seen[i].visible) << seen[i].screen;
    EXPECT_EQ(seen[i].column, 0) << seen[i].screen;
    EXPECT_EQ(seen[i].row, 16) << seen[i].screen;
  }
  EXPECT_TRUE(seen[3].visible) << seen[3].screen;
}

TEST_F(DoorLook, TheExitMarqueeRunsUnderTheCursorTheProgramLeftAtTheTop) {
  FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
  terminal.Type("\x1b[25;80R", 50 * kMillisecond);
  terminal.Type(" ", 3 * kSecond);
  // The menu reads its first key before its loop looks for Esc: the first Esc is passed
  // over, the second leaves; a key ends the marquee.
  terminal.Type(kEsc, 50 * kMillisecond);
  terminal.Type(kEsc, 500 * kMillisecond);
  terminal.Type(" ", 2 * kSecond);
  WatchedTerminal watched(terminal);
  int marqueeFrames = 0;
  watched.afterWrite = [&] {
    if (pc_ == nullptr || pc_->adapter.IsGraphicsMode()) return;
    if (pc_->adapter.CharAt(0, 0) == ' ' && pc_->adapter.AttrAt(0, 0) == 0x07) return;
    // The exit screen: the cursor stays at the top left, under the marquee's frames.
    ++marqueeFrames;
    EXPECT_EQ(testing::CursorDifferences(terminal.screen, pc_->adapter, false), "");
  };
  EXPECT_EQ(Run(watched), 0);
  EXPECT_GT(marqueeFrames, 10);
}

// SyncTERM's answers at start: where the cursor stopped, "CTerm", its features (fonts and
// font selection); and the first free font slot whenever it is asked.
void AnswerAsSyncterm(FakeTerminal& terminal) {
  terminal.Type("\x1b[25;80R\x1b[=67;84;101;114;109;1;316c", 50 * kMillisecond);
  terminal.Type("\x1b[<1;5c", 10 * kMillisecond);
  terminal.AnswerFontState(43);
}

// Every text byte of a screen drawn in the program's fonts (the menu, the form) reaches a
// SyncTERM that draws normal and bright characters in the two loaded fonts: both loaded,
// assigned and the bright font switched on before the first byte, at the first menu, at
// every return to it and in the form; on a link as fast as a pipe and at 9,600 bit/s.
TEST_F(DoorLook, SynctermHasTheFontPairBeforeTheFirstByteOfTheScreenDrawnInIt) {
  for (const std::uint64_t rate : {std::uint64_t{0}, std::uint64_t{960}}) {
    SCOPED_TRACE(rate == 0 ? "no link" : "9,600 bit/s");
    FakeTerminal terminal(80, 25, OutputEncoding::Cp437);
    terminal.SetLinkRate(rate);
    AnswerAsSyncterm(terminal);
    terminal.Type(" ", 4 * kSecond);
    terminal.Type("\r", rate == 0 ? kSecond : 20 * kSecond);  // the rules
    terminal.Type(kEsc, rate == 0 ? kSecond : 20 * kSecond);  // the menu again
    terminal.Type(kDown, 500 * kMillisecond);
    terminal.Type(kDown);
    terminal.Type("\r");  // the form
    terminal.Hangup(rate == 0 ? 2 * kSecond : 30 * kSecond);
    WatchedTerminal watched(terminal);
    EXPECT_EQ(Run(watched), 129);
    const std::string& written = terminal.written;

    // Follows the terminal's font state through the stream: which slot normal and bright
    // characters use and whether bright characters use theirs.
    int normal = 0;
    int bright = 0;
    bool brightOn = false;
    std::size_t pairBytes = 0;
    std::size_t wrongBytes = 0;
    std::size_t firstWrong = std::string::npos;
    for (const WatchedTerminal::Written& write : watched.writes) {
      std::size_t at = write.from;
      while (at < write.to) {
        const unsigned char byte = static_cast<unsigned char>(written[at]);
        if (byte != 0x1b) {
          if (write.fontPair && byte >= 0x20) {
            ++pairBytes;
            if (normal != 43 || bright != 44 || !brightOn) {
              ++wrongBytes;
              if (firstWrong == std::string::npos) firstWrong = at;
            }
          }
          ++at;
          continue;
        }
        // An escape sequence: a string (DCS, OSC, APC) to its terminator, CSI to its
        // final byte, anything else two bytes.
        const char kind = at + 1 < written.size() ? written[at + 1] : 0;
        std::size_t end = at + 2;
        if (kind == 'P' || kind == ']' || kind == '_') {
          end = written.find("\x1b\\", at + 2);
          end = end == std::string::npos ? written.size() : end + 2;
        } else if (kind == '[') {
          while (end < written.size() && !(written[end] >= 0x40 && written[end] <= 0x7E)) ++end;
          ++end;
          const std::string sequence = written.substr(at, end - at);
          int use = 0;
          int slot = 0;
          if (std::sscanf(sequence.c_str(), "\x1b[%d;%d D", &use, &slot) == 2 && sequence.ends_with(" D")) {
            (use == 0 ? normal : bright) = slot;
          }
          if (sequence == kBrightFontOn) brightOn = true;
          if (sequence == kBrightFontOff) brightOn = false;
        }
        at = end;
      }
    }
    EXPECT_GT(pairBytes, 1000u);
    EXPECT_EQ(wrongBytes, 0u) << "first at byte " << firstWrong << ": "
                              << ::testing::PrintToString(written.substr(
                                     firstWrong == std::string::npos ? 0 : firstWrong, 60));
  }
}

}  // namespace
}  // namespace appgen
