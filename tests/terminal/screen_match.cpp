#include "screen_match.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "hosts/terminal/text/screen_compose.h"
#include "pc/cp437.h"
#include "pc/renderer.h"

namespace appgen::testing {

namespace {

// ANSI numbers of the VGA colours: VGA 1 is blue, which is ANSI 4; VGA 4 red, ANSI 1; ...
constexpr std::array<int, 16> kAnsiForVga = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::string Hex(std::uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

// The colours of xterm's palette entries 16-255: a 6x6x6 cube and 24 greys. (libvterm's
// own palette has an older cube, so the index is looked up here.)
std::uint32_t XtermPaletteColour(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const auto level = [](int step) {
    return static_cast<std::uint32_t>(step == 0 ? 0 : 55 + 40 * step);
  };
  const int i = index - 16;
  return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
}

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {16, 8, 0}) {
    worst = std::max(
        worst, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
  }
  return worst;
}

// Why the terminal colour does not stand for text colour `vga`; empty if it does.
std::string ColourProblem(const VtermScreen& screen, const VTermColor& shown,
                          const Adapter& adapter, int vga, ColourMode colours) {
  const std::uint32_t wanted = TextColour(adapter, vga);
  if (colours == ColourMode::AnsiBbs) return {};  // BbsColourProblem
  if (VtermScreen::IsDefault(shown)) return "the default colour for " + Hex(wanted);
  switch (colours) {
    case ColourMode::AnsiBbs:
      return {};
    case ColourMode::TrueColour:
      if (!VTERM_COLOR_IS_RGB(&shown) || screen.Rgb(shown) != wanted) {
        return Hex(screen.Rgb(shown)) + " for " + Hex(wanted);
      }
      return {};
    case ColourMode::Xterm256: {
      const int index = VtermScreen::Index(shown);
      if (index < 16 || ChannelDistance(XtermPaletteColour(index), wanted) > 24) {
        return "index " + std::to_string(index) + " for " + Hex(wanted);
      }
      return {};
    }
    case ColourMode::Ansi16: {
      const int index = VtermScreen::Index(shown);
      // With the standard palette the text colour is one of the sixteen VGA colours.
      const int expected = wanted == kVgaColours[static_cast<std::size_t>(vga)]
                               ? kAnsiForVga[static_cast<std::size_t>(vga)]
                               : -2;
      if (expected == -2) return {};  // a changed palette: only the nearest colour is promised
      if (index != expected)
        return "ANSI " + std::to_string(index) + " for VGA " + std::to_string(vga);
      return {};
    }
  }
  return {};
}

// A BBS terminal's colours: bold brightens the foreground, the default colours are light
// grey on black, backgrounds are the dark eight.
std::string BbsColourProblem(const VtermScreen::Cell& cell, const Adapter& adapter, int fgVga,
                             int bgVga) {
  const auto index = [](const VTermColor& colour, int fallback) {
    return VtermScreen::IsDefault(colour) ? fallback : VtermScreen::Index(colour);
  };
  const int fg = index(cell.fg, 7) + (cell.bold ? 8 : 0);
  const int bg = index(cell.bg, 0);
  std::string problem;
  if (fgVga >= 0 && TextColour(adapter, fgVga) == kVgaColours[static_cast<std::size_t>(fgVga)] &&
      fg != kAnsiForVga[static_cast<std::size_t>(fgVga)])
    problem += "foreground ANSI " + std::to_string(fg) + " for VGA " + std::to_string(fgVga);
  if (bgVga >= 0 && TextColour(adapter, bgVga) == kVgaColours[static_cast<std::size_t>(bgVga)] &&
      bg != kAnsiForVga[static_cast<std::size_t>(bgVga & 7)])
    problem += " background ANSI " + std::to_string(bg) + " for VGA " + std::to_string(bgVga);
  return problem;
}

// A cell as drawn: a glyph (0: any glyph) and two VGA colours (-1: a colour that does not
// show).
struct Form {
  char32_t glyph;
  int fg;
  int bg;
};

// Whether a terminal in this mode takes the VGA colour as a background (a BBS terminal
// only the dark eight).
bool TakesBackground(ColourMode colours, int vga) {
  return colours != ColourMode::AnsiBbs || vga < 8;
}

// A full block in a colour the terminal takes as a background is a blank in that colour:
// many fonts' full block leaves a hairline of the cell's background showing, which the
// VGA's does not.
Form Solid(const Form& drawn, ColourMode colours) {
  if (drawn.glyph == U'\u2588' && TakesBackground(colours, drawn.fg)) return {U' ', drawn.fg, drawn.fg};
  return drawn;
}

// The other ways of drawing a cell with the same look: a blank (or a glyph in its own
// background colour) as a blank of any foreground, or any glyph in the background's
// colour; a full block in its colour only where the colour cannot be a background (over
// any other colour, as the program has it), else over the same colour; a half block as
// the other half with its colours swapped.
std::vector<Form> SameLooks(const Form& drawn, const Adapter& adapter, ColourMode colours) {
  const bool sameColour = TextColour(adapter, drawn.fg) == TextColour(adapter, drawn.bg);
  const bool blank = drawn.glyph == U' ' || drawn.glyph == U'\u00A0' || sameColour;
  if (blank || drawn.glyph == U'\u2588') {
    const int colour = blank ? drawn.bg : drawn.fg;
    const int behindBlock = TakesBackground(colours, colour) ? colour : -1;
    return {{U' ', -1, colour}, {U'\u00A0', -1, colour}, {U'\u2588', colour, behindBlock}, {0, colour, colour}};
  }
  if (drawn.glyph == U'\u2580') return {{U'\u2584', drawn.bg, drawn.fg}};
  if (drawn.glyph == U'\u2584') return {{U'\u2580', drawn.bg, drawn.fg}};
  return {};
}

}  // namespace

Viewport TopLeftView(const VtermScreen& screen, const Adapter& adapter) {
  Viewport view;
  view.Fit(Adapter::kColumns, adapter.Rows(), screen.Columns(), screen.Rows());
  return view;
}

std::string ScreenDifferences(const VtermScreen& screen, const Adapter& adapter, ColourMode colours,
                              OutputEncoding encoding) {
  return ScreenDifferences(screen, adapter, colours, TopLeftView(screen, adapter), encoding);
}

std::string ScreenDifferences(const VtermScreen& screen, const Adapter& adapter, ColourMode colours,
                              const Viewport& view, OutputEncoding encoding) {
  std::ostringstream out;
  int count = 0;
  const auto report = [&](int column, int row, const std::string& what) {
    if (++count <= 8) out << "cell " << column << "," << row << ": " << what << "\n";
  };
  const bool blinkEnabled = adapter.BlinkEnabled();
  for (int termRow = 0; termRow < screen.Rows(); ++termRow) {
    for (int termColumn = 0; termColumn < screen.Columns(); ++termColumn) {
      const VtermScreen::Cell cell = screen.At(termColumn, termRow);
      const char32_t shown = cell.glyph == 0 ? U' ' : cell.glyph;
      const int column = termColumn - view.TerminalColumn();
      const int row = termRow - view.TerminalRow();
      if (column < 0 || row < 0 || column >= view.Columns() || row >= view.Rows()) {
        // Around the screen: black.
        // (A BBS terminal's default background is black.)
        const bool black = VtermScreen::IsDefault(cell.bg) ? colours == ColourMode::AnsiBbs
                                                            : screen.Rgb(cell.bg) == 0;
        if (shown != U' ' || !black)
          report(termColumn, termRow, "not black around the screen");
        continue;
      }
      if (const std::uint8_t marker = view.MarkerAt(column, row); marker != 0) {
        const char32_t arrow = encoding == OutputEncoding::Utf8
                                   ? kCp437Glyphs[marker]
                                   : kCp437Glyphs[TerminalGlyph(marker, encoding)];
        if (shown != arrow)
          report(termColumn, termRow, "no marker U+" + Hex(kCp437Glyphs[marker]));
        continue;
      }
      const int screenColumn = view.Left() + column;
      const int screenRow = view.Top() + row;
      const std::uint8_t character = adapter.CharAt(screenColumn, screenRow);
      const std::uint8_t attribute = adapter.AttrAt(screenColumn, screenRow);
      const char32_t glyph = encoding == OutputEncoding::Utf8
                                 ? kCp437Glyphs[character]
                                 : kCp437Glyphs[TerminalGlyph(character, encoding)];
      const int foreground = attribute & 0x0F;
      const int background = blinkEnabled ? (attribute >> 4) & 7 : attribute >> 4;
      const bool blink = blinkEnabled && (attribute & 0x80) != 0;
      // What is wrong with the terminal's cell for a cell drawn as `form`; a colour of -1
      // does not show in that form.
      const auto problems = [&](const Form& form) {
        std::vector<std::string> found;
        if (form.glyph != 0 && shown != form.glyph)
          found.push_back("glyph U+" + Hex(shown) + " for U+" + Hex(form.glyph));
        if (form.fg >= 0) {
          if (auto problem = ColourProblem(screen, cell.fg, adapter, form.fg, colours);
              !problem.empty())
            found.push_back("foreground " + problem);
        }
        if (form.bg >= 0) {
          if (auto problem = ColourProblem(screen, cell.bg, adapter, form.bg, colours);
              !problem.empty())
            found.push_back("background " + problem);
        }
        if (colours == ColourMode::AnsiBbs) {
          if (auto problem = BbsColourProblem(cell, adapter, form.fg, form.bg); !problem.empty())
            found.push_back(problem);
        }
        return found;
      };
      // The cell may be drawn any way that looks the same (not under the cursor, whose
      // colour may come from its cell).
      const bool underCursor = screen.CursorVisible() && screen.CursorColumn() == termColumn &&
                               screen.CursorRow() == termRow;
      const Form drawn = blink ? Form{glyph, foreground, background}
                               : Solid(Form{glyph, foreground, background}, colours);
      std::vector<std::string> found = problems(drawn);
      if (!found.empty() && !blink && !underCursor) {
        for (const Form& form : SameLooks(drawn, adapter, colours)) {
          if (problems(form).empty()) {
            found.clear();
            break;
          }
        }
      }
      for (const std::string& problem : found) report(termColumn, termRow, problem);
      if (colours != ColourMode::AnsiBbs && cell.bold) report(termColumn, termRow, "bold");
      if (cell.blink != (blinkEnabled && (attribute & 0x80) != 0))
        report(termColumn, termRow, "blink");
    }
  }
  if (count > 8) out << "... " << count << " differences in all\n";
  return out.str();
}

std::string BbsHairlines(const VtermScreen& screen) {
  std::ostringstream out;
  for (int row = 0; row < screen.Rows(); ++row) {
    for (int column = 0; column < screen.Columns(); ++column) {
      const VtermScreen::Cell cell = screen.At(column, row);
      if (cell.glyph != U'\u2588' || cell.bold || cell.blink) continue;
      const int fg = VtermScreen::IsDefault(cell.fg) ? 7 : VtermScreen::Index(cell.fg);
      const int bg = VtermScreen::IsDefault(cell.bg) ? 0 : VtermScreen::Index(cell.bg);
      if (fg >= 0 && fg < 8 && fg != bg)
        out << "cell " << column << "," << row << ": a block in ANSI " << fg << " over ANSI " << bg << "\n";
    }
  }
  return out.str();
}

std::string CursorDifferences(const VtermScreen& screen, const Adapter& adapter, bool shape) {
  return CursorDifferences(screen, adapter, TopLeftView(screen, adapter), shape);
}

std::string CursorDifferences(const VtermScreen& screen, const Adapter& adapter,
                              const Viewport& view, bool shape) {
  const int column = adapter.CursorColumn() - view.Left();
  const int row = adapter.CursorRow() - view.Top();
  const bool visible = adapter.CursorVisible() && column >= 0 && row >= 0 &&
                       column < view.Columns() && row < view.Rows() &&
                       view.MarkerAt(column, row) == 0;
  if (!visible) return screen.CursorVisible() ? "cursor shown where the program hides it\n" : "";
  std::ostringstream out;
  if (!screen.CursorVisible()) out << "cursor hidden\n";
  const int wantColumn = view.TerminalColumn() + column;
  const int wantRow = view.TerminalRow() + row;
  if (screen.CursorColumn() != wantColumn || screen.CursorRow() != wantRow) {
    out << "cursor at " << screen.CursorColumn() << "," << screen.CursorRow() << " for "
        << wantColumn << "," << wantRow << "\n";
  }
  if (shape && screen.CursorShape() != VTERM_PROP_CURSORSHAPE_UNDERLINE)
    out << "cursor shape " << screen.CursorShape() << "\n";
  return out.str();
}

}  // namespace appgen::testing
