// The emulated text screen drawn on a terminal (libvterm): every glyph and colour, only
// the changes, the cursor, a terminal too small, and the title picture in half blocks.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "hosts/terminal/picture/picture.h"
#include "hosts/terminal/text/screen_compose.h"
#include "hosts/terminal/text/screen_painter.h"
#include "hosts/terminal/text/viewport.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "pc/renderer.h"
#include "screen_match.h"
#include "stream_check.h"
#include "vterm_screen.h"

namespace appgen {
namespace {

using testing::CheckStream;
using testing::OutsideTheBbsSubset;
using testing::CursorDifferences;
using testing::ScreenDifferences;
using testing::VtermScreen;

// A terminal and the painter drawing the emulated screen on it.
class Terminal {
 public:
  // Builds a libvterm screen of the given size and a painter for the same colour mode and
  // encoding, then sends the painter's reset bytes so both start from the same state.
  Terminal(int columns, int rows, ColourMode colours,
           OutputEncoding encoding = OutputEncoding::Utf8)
      : screen(columns, rows), colours_(colours), encoding_(encoding), painter_(colours, encoding) {
    // The grid must be sized before the first Draw, because Draw fits the viewport to
    // grid_.columns and grid_.rows.
    grid_.Reset(columns, rows);
    std::string out;
    // Whatever Reset writes goes through Send like any later drawing, so its bytes are checked too
    // and any faults land in the same list.
    painter_.Reset(columns, rows, out);
    Send(out);
  }

  // Hands the row scrolling choice straight to the painter; the scrolling test calls it before the
  // first Draw.
  void SetRowScrolling(RowScrolling scrolling) { painter_.SetRowScrolling(scrolling); }

  // Draws the adapter's text screen through the viewport; returns the bytes sent.
  std::string Draw(const Adapter& adapter) {
    // Refits on every draw from the adapter's current row count, so a change of text geometry is
    // picked up. The window test scrolls the view between draws and expects the moved markers
    // afterwards, so this call has to keep the scroll.
    view.Fit(Adapter::kColumns, adapter.Rows(), grid_.columns, grid_.rows);
    // ComposeText fills grid_ with the cells the view shows and returns the cursor; Paint writes
    // only what differs from what it has already sent, which is why an unchanged screen costs
    // nothing.
    const CursorLook cursor = ComposeText(adapter, colours_, encoding_, view, grid_);
    std::string out;
    painter_.Paint(grid_, cursor, out);
    Send(out);
    return out;
  }

  // Public so tests can compare the screen, scroll the view and pass it to ScreenDifferences, and
  // read every fault gathered across all sends.
  VtermScreen screen;
  Viewport view;
  std::vector<std::string> faults;

 private:
  void Send(const std::string& out) {
    // CheckStream checks the bytes for the encoding and gives back a UTF-8 form. libvterm is fed
    // that form, so a code page 437 stream is shown as the characters it stands for.
    auto checked = CheckStream(out, encoding_);
    // Appended, not replaced, so a test that checks faults at its end sees those of every draw,
    // the reset's included.
    faults.insert(faults.end(), checked.faults.begin(), checked.faults.end());
    screen.Feed(checked.utf8);
  }

  ColourMode colours_;
  OutputEncoding encoding_;
  ScreenPainter painter_;
  CellGrid grid_;
};

// A text screen holding every character code and many attributes, blink included.
void FillWithEverything(Adapter& adapter, unsigned seed) {
  // Seeded, so each seed always gives the same screen; a random byte as attribute covers every
  // foreground, background and the top bit.
  std::mt19937 random(seed);
  for (int row = 0; row < adapter.Rows(); ++row) {
    for (int column = 0; column < Adapter::kColumns; ++column) {
      // Codes run on through rows modulo 256: row 3, column 16 is 3 × 80 + 16 = 256, so code 0
      // again. 25 rows of 80 hold 2000 cells, so every code appears at least 7 times.
      const auto character = static_cast<std::uint8_t>((row * Adapter::kColumns + column) % 256);
      adapter.PutCell(column, row, character, static_cast<std::uint8_t>(random() & 0xFF));
    }
  }
}

// One parameter of the EveryCell suite: a colour mode and the byte encoding sent to the terminal.
struct Looks {
  ColourMode colours;
  OutputEncoding encoding;
};

class EveryCell : public ::testing::TestWithParam<Looks> {};

// Draws a full screen, checks every cell and the cursor, then changes scattered cells and checks
// that the second draw is small and the screen still matches.
TEST_P(EveryCell, GlyphsAndColoursMatchTheEmulatedScreenThroughChanges) {
  NoHost host;
  Pc pc(host);
  pc.adapter.SetMode(VideoMode::Text80);
  FillWithEverything(pc.adapter, 1);
  pc.adapter.SetCursorPosition(79, 24);  // the bottom-right cell is written without scrolling
  Terminal terminal(80, 25, GetParam().colours, GetParam().encoding);
  terminal.Draw(pc.adapter);
  EXPECT_EQ(ScreenDifferences(terminal.screen, pc.adapter, GetParam().colours, GetParam().encoding),
            "");
  // CursorDifferences insists on an underline cursor when shape is true, and BBS terminals are
  // told no shape, so the check is dropped there.
  const bool shape = GetParam().colours != ColourMode::AnsiBbs;
  EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter, shape), "");

  // Scattered changes: only they are sent, and the screen still matches.
  std::mt19937 random(7);
  // Each change takes four random numbers (column, row, character, attribute); positions can
  // repeat, so fewer than 60 distinct cells may change.
  for (int i = 0; i < 60; ++i) {
    pc.adapter.PutCell(static_cast<int>(random() % 80), static_cast<int>(random() % 25),
                       static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
  }
  pc.adapter.SetCursorPosition(3, 4);
  const std::string changes = terminal.Draw(pc.adapter);
  // Allows about 45 bytes per change, far below what sending all 2000 cells again would cost.
  EXPECT_LT(changes.size(), 60u * 45u);
  EXPECT_EQ(ScreenDifferences(terminal.screen, pc.adapter, GetParam().colours, GetParam().encoding),
            "");
  EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter, shape), "");
  // Covers both draws, since Send keeps adding to faults.
  EXPECT_EQ(terminal.faults, std::vector<std::string>{});
}

// The array is indexed by the mode's integer value, so its order must follow the enumerators'.
// TrueColour with Cp437, for example, gives the name TrueColourCp437.
std::string LooksName(const ::testing::TestParamInfo<Looks>& param) {
  const char* names[] = {"Ansi16", "Xterm256", "TrueColour", "AnsiBbs"};
  return std::string(names[static_cast<int>(param.param.colours)]) +
         (param.param.encoding == OutputEncoding::Cp437 ? "Cp437" : "Utf8");
}

// Five combinations: the three richer modes over UTF-8, true colour over code page 437, and the
// BBS mode over code page 437 only.
INSTANTIATE_TEST_SUITE_P(Terminal, EveryCell,
                         ::testing::Values(Looks{ColourMode::TrueColour, OutputEncoding::Utf8},
                                           Looks{ColourMode::Xterm256, OutputEncoding::Utf8},
                                           Looks{ColourMode::Ansi16, OutputEncoding::Utf8},
                                           Looks{ColourMode::TrueColour, OutputEncoding::Cp437},
                                           Looks{ColourMode::AnsiBbs, OutputEncoding::Cp437}),
                         LooksName);

// Checks all 256 codes both ways: in UTF-8 each is the table's glyph and none falls among the C0
// controls, DEL or the C1 range.
TEST(ScreenGlyphs, NoCharacterReachesTheTerminalAsAControl) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    const char32_t utf8 = TerminalGlyph(c, OutputEncoding::Utf8);
    EXPECT_EQ(utf8, kCp437Glyphs[c]);
    EXPECT_FALSE(utf8 < 0x20 || (utf8 >= 0x7F && utf8 < 0xA0)) << code;
    const char32_t cp437 = TerminalGlyph(c, OutputEncoding::Cp437);
    // In code page 437 the result must still be one byte and never a control or DEL.
    EXPECT_FALSE(cp437 < 0x20 || cp437 == 0x7F || cp437 > 0xFF) << code;
    if (code >= 0x20 && code != 0x7F) {
      EXPECT_EQ(cp437, c) << "code page 437 bytes go as they are";
    }
  }
  // Code 0 cannot go as itself, so it is sent as a space.
  EXPECT_EQ(TerminalGlyph(0x00, OutputEncoding::Cp437), U' ');
}

// A second draw of the same screen must send nothing; one changed cell must cost at most 50 bytes
// and carry its character.
TEST(ScreenPainter, AnUnchangedScreenSendsNothingAndOneCellLittle) {
  NoHost host;
  Pc pc(host);
  pc.adapter.SetMode(VideoMode::Text80);
  FillWithEverything(pc.adapter, 2);
  Terminal terminal(80, 25, ColourMode::TrueColour);
  terminal.Draw(pc.adapter);
  EXPECT_EQ(terminal.Draw(pc.adapter), "");
  pc.adapter.PutCell(40, 12, 'Q', 0x1F);
  const std::string one = terminal.Draw(pc.adapter);
  EXPECT_LE(one.size(), 50u) << ::testing::PrintToString(one);
  EXPECT_NE(one.find('Q'), std::string::npos);
  EXPECT_EQ(ScreenDifferences(terminal.screen, pc.adapter, ColourMode::TrueColour), "");
}

// A blank in any foreground, or a half block and the other with the colours swapped, look
// the same: the painter takes the form the pen draws without a change, and sends nothing
// for a cell whose look is shown already. A full block is a blank of its colour, but goes
// as one only where the colour cannot be a background: many fonts' block leaves a hairline
// of the background showing.
TEST(ScreenPainter, CellsThatLookAlikeGoTheWayThatNeedsNoColourChange) {
  // Each case paints two cells, changes the second and compares the bytes the second paint sends.
  struct Case {
    const char* what;
    std::array<TermCell, 2> before;  // drawn first, next to each other
    TermCell after;                  // then the second cell becomes this
    std::string sent;                // what that costs
  };
  // Colours here are terminal numbers: 4 blue, 1 red, 0 black and 15 bright white.
  constexpr TermColour kBlue = 4, kRed = 1, kBlack = 0, kWhite = 15;
  const std::vector<Case> cases = {
      {"a black block after bright text is a blank in the pen",
       {TermCell{'A', kWhite, kBlack}, TermCell{'B', kWhite, kBlack}},
       TermCell{0xDB, kBlack, kBlack},
       "\x1b[1;2H "},
      {"a lower half in swapped colours is the pen's upper half",
       {TermCell{0xDF, kBlue, kRed}, TermCell{'B', kBlue, kRed}},
       TermCell{0xDC, kRed, kBlue},
       "\x1b[1;2H\xdf"},
      {"a full block in the background's colour is a blank",
       {TermCell{'A', kWhite, kBlue}, TermCell{' ', kRed, kBlue}},
       TermCell{0xDB, kBlue, kRed},
       ""},
      {"a black blank after black text on red is a blank in black, not a block over red",
       {TermCell{'A', kBlack, kRed}, TermCell{'B', kBlack, kRed}},
       TermCell{' ', 7, kBlack},
       "\x1b[1;2H\x1b[40m "},
      {"a dark full block goes as a blank in its colour",
       {TermCell{'A', kWhite, kBlack}, TermCell{'B', kWhite, kBlack}},
       TermCell{0xDB, kBlue, kRed},
       "\x1b[1;2H\x1b[44m "},
      {"a bright full block stays a block, over the pen's background",
       {TermCell{'A', kWhite, kBlack}, TermCell{'B', kWhite, kBlack}},
       TermCell{0xDB, kWhite, kRed},
       "\x1b[1;2H\xdb"},
  };
  // A fresh painter and grid per case, so one case's pen and shown cells cannot carry into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenPainter painter(ColourMode::AnsiBbs, OutputEncoding::Cp437);
    CellGrid grid;
    // The grid starts as light grey blanks on black, and the first paint's bytes are dropped; only
    // the change is checked.
    grid.Reset(2, 1, TermCell{' ', 7, 0});
    std::string out;
    painter.Reset(2, 1, out);
    grid.At(0, 0) = c.before[0];
    grid.At(1, 0) = c.before[1];
    painter.Paint(grid, CursorLook{}, out);
    grid.At(1, 0) = c.after;
    std::string sent;
    // "\x1b[1;2H" in the expected bytes moves to row 1, column 2, the changed cell. In the full
    // block case, a blue block over red looks like the blue blank already shown, so nothing is
    // sent.
    painter.Paint(grid, CursorLook{}, sent);
    EXPECT_EQ(sent, c.sent);
    // Shows confirms the painter counts the new grid as on the screen, even in cases where it sent
    // nothing.
    EXPECT_TRUE(painter.Shows(grid, CursorLook{}));
  }
}

// The viewer scrolls its text area a line at a time: the terminal scrolls it too.
TEST(ScreenPainter, ScrolledRowsMoveOnTheTerminalInsteadOfBeingSentAgain) {
  NoHost host;
  Pc pc(host);
  pc.adapter.SetMode(VideoMode::Text80);
  pc.adapter.SetTextGeometry(50, 8);
  // Pads each line to 78 characters, the columns between the borders at columns 0 and 79.
  const auto line = [](int n) {
    std::string text =
        " Line " + std::to_string(n) + " of a document, long enough to fill most of a row.";
    text.resize(78, ' ');
    return text;
  };
  const auto show = [&](int first) {
    // Rows 3 to 46 show lines first to first + 43, so show(first + 1) is the previous picture
    // moved up one row.
    for (int row = 3; row < 47; ++row) {
      const std::string text = line(first + row - 3);
      pc.adapter.PutCell(0, row, 0xBA, 0x1B);
      for (int column = 1; column < 79; ++column) {
        pc.adapter.PutCell(column, row,
                           static_cast<std::uint8_t>(text[static_cast<std::size_t>(column - 1)]),
                           0x1F);
      }
      pc.adapter.PutCell(79, row, 0xBA, 0x1B);
    }
  };
  // A BBS terminal scrolls once it has said what it is: CTerm by inserting lines, as it
  // leaves reverse index alone.
  struct Case {
    ColourMode colours;
    std::optional<RowScrolling> scrolling;  // the painter's own choice where not set
    std::string_view down;                  // how rows move down
  };
  // The first case leaves scrolling to the painter; the two BBS cases force each way of moving
  // rows down, each with its own expected sequence.
  for (const Case& c : {Case{ColourMode::TrueColour, std::nullopt, "\x1bM"},
                        Case{ColourMode::AnsiBbs, RowScrolling::ReverseIndex, "\x1bM"},
                        Case{ColourMode::AnsiBbs, RowScrolling::InsertLine, "\x1b[L"}}) {
    SCOPED_TRACE(static_cast<int>(c.colours));
    show(1);
    Terminal terminal(80, 50, c.colours);
    if (c.scrolling) terminal.SetRowScrolling(*c.scrolling);
    terminal.Draw(pc.adapter);
    int before = 1;
    // After the first draw at 1 the document moves down to 2 and 3, back up to 2, then jumps to 7.
    // Going back up (3 to 2) moves rows down on the screen, so the down sequence must appear.
    for (int first : {2, 3, 2, 7}) {  // down, down, up, a jump
      show(first);
      const std::string sent = terminal.Draw(pc.adapter);
      EXPECT_EQ(ScreenDifferences(terminal.screen, pc.adapter, c.colours), "") << first;
      // A jump of four lines is not a one-line scroll, so its size is not bounded.
      if (first != 7) {
        EXPECT_LT(sent.size(), 400u) << "a one-line scroll sends about one line";
      }
      if (first < before) {
        EXPECT_NE(sent.find(c.down), std::string::npos) << first;
      }
      before = first;
    }
  }
  // A BBS terminal that has not said what it is gets no scrolling region.
  show(1);
  // No SetRowScrolling here: the bytes of an ordinary one-line scroll must stay inside the BBS
  // subset.
  Terminal bbs(80, 50, ColourMode::AnsiBbs);
  bbs.Draw(pc.adapter);
  show(2);
  EXPECT_EQ(OutsideTheBbsSubset(bbs.Draw(pc.adapter)), "");
}

// A 50-row text screen on terminals of several sizes: the check covers the window, its markers and
// the cursor, before and after scrolling the view down by 10 rows.
TEST(ScreenPainter, OtherSizesShowAWindowWithMarkersOrTheScreenCentred) {
  NoHost host;
  Pc pc(host);
  pc.adapter.SetMode(VideoMode::Text80);
  pc.adapter.SetTextGeometry(50, 8);
  FillWithEverything(pc.adapter, 3);
  pc.adapter.SetCursorPosition(5, 30);  // below the window at first
  struct Case {
    int columns;
    int rows;
    const char* markers;  // at first, then after moving the window down by 10 rows
    const char* movedMarkers;
  };
  // Markers: ^ more above, v more below, > more to the right. At 60 columns the 80-column screen
  // cannot fit, so > stays; at 132 by 60 everything fits and there are none.
  const Case cases[] = {
      {80, 24, "v", "^v"}, {60, 40, "v>", "^>"}, {100, 49, "v", "^"}, {132, 60, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    Terminal terminal(c.columns, c.rows, ColourMode::Xterm256);
    const auto markers = [&] {
      std::string found;
      const Viewport& v = terminal.view;
      if (v.MoreAbove()) found += '^';
      if (v.MoreBelow()) found += 'v';
      if (v.MoreRight()) found += '>';
      return found;
    };
    terminal.Draw(pc.adapter);
    EXPECT_EQ(ScreenDifferences(terminal.screen, pc.adapter, ColourMode::Xterm256, terminal.view),
              "");
    // With the cursor outside the shown window, CursorDifferences expects the terminal cursor
    // hidden; inside it, at the matching cell.
    EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter, terminal.view), "");
    EXPECT_EQ(markers(), c.markers);
    // Scrolling the view only moves the window; the next Draw repaints through it, and the
    // emulated screen is unchanged.
    terminal.view.Scroll(10);
    terminal.Draw(pc.adapter);
    EXPECT_EQ(ScreenDifferences(terminal.screen, pc.adapter, ColourMode::Xterm256, terminal.view),
              "");
    EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter, terminal.view), "");
    EXPECT_EQ(markers(), c.movedMarkers);
    EXPECT_TRUE(terminal.faults.empty());
  }
}

// Every CursorDifferences call here checks the shape too, so the terminal must show an underline
// cursor each time it is visible.
TEST(ScreenPainter, CursorFollowsTheEmulatedOneAndHidesWithIt) {
  NoHost host;
  Pc pc(host);
  pc.adapter.SetMode(VideoMode::Text80);
  Terminal terminal(80, 25, ColourMode::TrueColour);
  pc.adapter.SetCursorPosition(10, 5);
  terminal.Draw(pc.adapter);
  EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter), "");
  EXPECT_TRUE(terminal.screen.CursorVisible());
  pc.adapter.SetCursorPosition(11, 5);
  // A full position sequence such as "\x1b[6;12H" is 7 bytes, so a bound of 4 requires a shorter
  // move.
  EXPECT_LE(terminal.Draw(pc.adapter).size(), 4u) << "a step right is a short move";
  EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter), "");
  pc.adapter.SetCursorRegisters(7, 0);  // hidden
  terminal.Draw(pc.adapter);
  EXPECT_FALSE(terminal.screen.CursorVisible());
  // These registers show the cursor again; it is then checked at the bottom-left cell.
  pc.adapter.SetCursorRegisters(13, 14);
  pc.adapter.SetCursorPosition(0, 24);
  terminal.Draw(pc.adapter);
  EXPECT_EQ(CursorDifferences(terminal.screen, pc.adapter), "");
}

// For each of the 16 VGA colours, true colour must be exact and 256 colours must pick entries 16
// to 255 within 20 per channel.
TEST(ScreenColours, NearestColoursInEachMode) {
  for (int vga = 0; vga < 16; ++vga) {
    const std::uint32_t rgb = kVgaColours[static_cast<std::size_t>(vga)];
    EXPECT_EQ(NearestColour(ColourMode::TrueColour, rgb), rgb);
    const TermColour index = NearestColour(ColourMode::Xterm256, rgb);
    EXPECT_GE(index, 16u);
    EXPECT_LE(index, 255u);
    const std::uint32_t shown = Xterm256Colour(static_cast<int>(index));
    for (int shift : {16, 8, 0}) {
      EXPECT_LE(
          std::abs(static_cast<int>(shown >> shift & 0xFF) - static_cast<int>(rgb >> shift & 0xFF)),
          20)
          << vga;
    }
  }
  // Between the VGA colours: the nearest one.
  EXPECT_EQ(NearestColour(ColourMode::Ansi16, 0x0000A0), 4u);   // blue is ANSI 4
  EXPECT_EQ(NearestColour(ColourMode::Ansi16, 0xF0F060), 11u);  // yellow is bright ANSI 3
  // Grey entry 244 is 8 + 10 × 12 = 128 on each channel, exactly 0x80.
  EXPECT_EQ(NearestColour(ColourMode::Xterm256, 0x808080), 244u);
}

// In 16 colours, bright text on light grey (7) moves to dark grey (8), while dark text keeps light
// grey. The same numbers in other modes stay unchanged, and the foreground never changes.
TEST(ScreenColours, BrightTextNeverGoesOnANearlyWhiteGrey) {
  struct Case {
    ColourMode mode;
    TermColour fg, bg;
    TermColour shownBg;
  };
  const Case cases[] = {
      {ColourMode::Ansi16, 15, 7, 8},   // the menu's highlight: white on light grey
      {ColourMode::Ansi16, 11, 7, 8},   // yellow
      {ColourMode::Ansi16, 9, 7, 8},
      {ColourMode::Ansi16, 8, 7, 7},    // dark grey on light grey reads well
      {ColourMode::Ansi16, 0, 7, 7},    // the title band, black on light grey
      {ColourMode::Ansi16, 15, 0, 0},
      {ColourMode::Ansi16, 15, 6, 6},
      {ColourMode::Xterm256, 15, 7, 7}, // numbers of other modes mean other colours
      {ColourMode::TrueColour, 15, 7, 7},
  };
  for (const Case& c : cases) {
    CellGrid grid;
    // Two cells, only the second set; the first keeps whatever Reset gives it.
    grid.Reset(2, 1);
    grid.At(1, 0) = TermCell{U'x', c.fg, c.bg};
    KeepBrightTextReadable(c.mode, grid);
    EXPECT_EQ(grid.At(1, 0).bg, c.shownBg) << c.fg << " on " << c.bg;
    EXPECT_EQ(grid.At(1, 0).fg, c.fg);
  }
}

// A picture whose cells each have one colour in the top half and another in the bottom.
void DrawTwoToneCells(Adapter& adapter) {
  // Sets DAC entries 0 to 63 to distinct colours, each component within the DAC's 0 to 63 range.
  adapter.SetMode(VideoMode::Graphics256);
  for (int entry = 0; entry < 64; ++entry) {
    adapter.SetDacEntry(entry, static_cast<std::uint8_t>(entry),
                        static_cast<std::uint8_t>(63 - entry),
                        static_cast<std::uint8_t>((entry * 5) % 64));
  }
  auto memory = adapter.GraphicsMemory();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Cells of 4 by 8 pixels make 320 by 200 exactly 80 by 25 cells. Column 2 of row 1 has index
      // 13 on top and 26 below: the +13 keeps the halves' entries, and so their colours, always
      // different.
      const int cellColumn = x / 4;
      const int cellRow = y / 8;
      const bool top = y % 8 < 4;
      memory[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>((cellColumn * 3 + cellRow * 7 + (top ? 0 : 13)) % 64);
    }
  }
}

TEST(Picture, HalfBlocksCarryEachHalfCellsColour) {
  NoHost host;
  Pc pc(host);
  DrawTwoToneCells(pc.adapter);
  PictureRenderer picture(ColourMode::TrueColour, OutputEncoding::Utf8);
  // The renderer reports a change before its first render and none right after; a DAC entry change
  // must count as one.
  EXPECT_TRUE(picture.Changed(pc.adapter));
  CellGrid cells;
  picture.RenderCells(pc.adapter, 80, 25, cells);
  EXPECT_FALSE(picture.Changed(pc.adapter));
  int wrong = 0;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const TermCell& cell = cells.At(column, row);
      const auto colour = [&](bool top) {
        return DacColour(pc.adapter, (column * 3 + row * 7 + (top ? 0 : 13)) % 64);
      };
      std::uint32_t upper = 0;
      std::uint32_t lower = 0;
      // An upper half block has the top colour as foreground; a lower half block has it as
      // background.
      if (cell.glyph == U'▀') {
        upper = cell.fg;
        lower = cell.bg;
      } else if (cell.glyph == U'▄') {
        upper = cell.bg;
        lower = cell.fg;
      } else {
        ++wrong;  // the halves always differ here
        continue;
      }
      // Within 12 per channel counts as the same colour.
      const auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {16, 8, 0}) {
          if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) >
              12)
            return false;
        }
        return true;
      };
      if (!near(upper, colour(true)) || !near(lower, colour(false))) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  pc.adapter.SetDacEntry(5, 1, 2, 3);
  EXPECT_TRUE(picture.Changed(pc.adapter)) << "a colour table change redraws the picture";
}

// At 40 by 12 the picture is scaled down; 256 colours must keep to entries 16 to 255 and 16
// colours to 0 to 15 for the background.
TEST(Picture, IndexedModesUseTheirPalettes) {
  NoHost host;
  Pc pc(host);
  DrawTwoToneCells(pc.adapter);
  for (const ColourMode mode : {ColourMode::Xterm256, ColourMode::Ansi16}) {
    PictureRenderer picture(mode, OutputEncoding::Cp437);
    CellGrid cells;
    picture.RenderCells(pc.adapter, 40, 12, cells);
    ASSERT_EQ(cells.columns, 40);
    for (const TermCell& cell : cells.cells) {
      // Half blocks; in 16 colours also shades and the full block, which mix two colours.
      const bool halves = cell.glyph == 0xDF || cell.glyph == 0xDC || cell.glyph == ' ';
      const bool art = cell.glyph == 0xDB || (cell.glyph >= 0xB0 && cell.glyph <= 0xB2);
      EXPECT_TRUE(halves || (mode == ColourMode::Ansi16 && art)) << static_cast<int>(cell.glyph);
      const TermColour lowest = mode == ColourMode::Xterm256 ? 16u : 0u;
      const TermColour highest = mode == ColourMode::Xterm256 ? 255u : 15u;
      EXPECT_GE(cell.bg, lowest);
      EXPECT_LE(cell.bg, highest);
    }
  }
}

// Paints the full screen, then shifts every row up one and changes two cells. All bytes, the
// reset's included, go into out and must stay inside the BBS subset.
TEST(ScreenPainter, BbsTerminalsGetThePlainAnsiSubset) {
  NoHost host;
  Pc pc(host);
  pc.adapter.SetMode(VideoMode::Text80);
  FillWithEverything(pc.adapter, 3);
  ScreenPainter painter(ColourMode::AnsiBbs, OutputEncoding::Cp437);
  CellGrid grid;
  grid.Reset(80, 25);
  Viewport view;
  view.Fit(80, 25, 80, 25);
  std::string out;
  painter.Reset(80, 25, out);
  painter.Paint(
      grid, ComposeText(pc.adapter, ColourMode::AnsiBbs, OutputEncoding::Cp437, view, grid), out);
  // Rows moved by one (a scrolled document) and scattered changes.
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 80; ++column)
      pc.adapter.PutCell(column, row, pc.adapter.CharAt(column, row + 1),
                         pc.adapter.AttrAt(column, row + 1));
  }
  // 0x8F has bit 7 set, so this cell blinks.
  pc.adapter.PutCell(5, 3, 'x', 0x8F);
  pc.adapter.PutCell(2, 3, 'y', 0x07);
  pc.adapter.SetCursorPosition(1, 20);
  painter.Paint(
      grid, ComposeText(pc.adapter, ColourMode::AnsiBbs, OutputEncoding::Cp437, view, grid), out);
  EXPECT_EQ(OutsideTheBbsSubset(out), "");
  // Composing again gives the grid the second paint drew, so Shows must report it already on the
  // screen.
  EXPECT_TRUE(painter.Shows(
      grid, ComposeText(pc.adapter, ColourMode::AnsiBbs, OutputEncoding::Cp437, view, grid)));
}

// For BBS terminals the picture may use only the code page 437 blocks listed, backgrounds must be
// among the dark eight, and at least one cell must use a bright foreground.
TEST(Picture, BbsTerminalsGetCodePage437BlocksAndDarkBackgrounds) {
  NoHost host;
  Pc pc(host);
  DrawTwoToneCells(pc.adapter);
  PictureRenderer picture(ColourMode::AnsiBbs, OutputEncoding::Cp437);
  CellGrid cells;
  picture.RenderCells(pc.adapter, 80, 25, cells);
  const std::u32string blocks = {0xB0, 0xB1, 0xB2, 0xDB, 0xDF, 0xDC, 0xDD, 0xDE, ' '};
  int brightForegrounds = 0;
  for (const TermCell& cell : cells.cells) {
    EXPECT_NE(blocks.find(cell.glyph), std::u32string::npos) << static_cast<int>(cell.glyph);
    EXPECT_LT(cell.bg, 8u);
    // Cells whose foreground is kAnyColour do not count toward the bright ones.
    if (cell.fg != kAnyColour && cell.fg >= 8) ++brightForegrounds;
  }
  EXPECT_GT(brightForegrounds, 0) << "bright colours are drawn in front";
  ScreenPainter painter(ColourMode::AnsiBbs, OutputEncoding::Cp437);
  std::string out;
  painter.Reset(80, 25, out);
  painter.Paint(cells, CursorLook{}, out);
  EXPECT_EQ(OutsideTheBbsSubset(out), "");
}

TEST(Picture, PixelProtocolsGiveOneImageSequence) {
  NoHost host;
  Pc pc(host);
  DrawTwoToneCells(pc.adapter);
  PictureRenderer picture(ColourMode::TrueColour, OutputEncoding::Utf8);
  const std::string sixel = picture.RenderImage(pc.adapter, GraphicsProtocol::Sixel, 80, 24, 8, 16);
  // A sixel image must start with a device control string and a kitty image with an application
  // program command. Both must pass the stream check without faults.
  EXPECT_TRUE(sixel.starts_with("\x1bP")) << ::testing::PrintToString(sixel.substr(0, 8));
  EXPECT_TRUE(CheckStream(sixel, OutputEncoding::Utf8).faults.empty());
  const std::string kitty = picture.RenderImage(pc.adapter, GraphicsProtocol::Kitty, 80, 24, 8, 16);
  EXPECT_TRUE(kitty.starts_with("\x1b_G")) << ::testing::PrintToString(kitty.substr(0, 8));
  EXPECT_TRUE(CheckStream(kitty, OutputEncoding::Utf8).faults.empty());
}

}  // namespace
}  // namespace appgen
