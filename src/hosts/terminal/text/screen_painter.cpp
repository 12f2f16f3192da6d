#include "hosts/terminal/text/screen_painter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "pc/cp437.h"

namespace appgen {

namespace {

// Look-alikes for code page 437's 80h-9Fh (accented letters and currency signs), for a
// terminal that would act on these bytes as C1 controls: the letter without its accent.
constexpr std::array<char, 32> kC1LookAlikes = {
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c',  // Ç ü é â ä à å ç
    'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',  // ê ë è ï î ì Ä Å
    'E', 'a', 'A', 'o', 'o', 'o', 'u', 'u',  // É æ Æ ô ö ò û ù
    'y', 'O', 'U', 'c', 'L', 'Y', 'P', 'f',  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
};

std::string Number(int n) {
  return std::to_string(n);
}

// CSI n X, with n left out where it is 1.
std::string Csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += Number(n);
  s += final;
  return s;
}

std::string CursorPosition(int column, int row) {
  if (column == 0 && row == 0) return "\x1b[H";
  std::string s = "\x1b[";
  s += Number(row + 1);
  if (column != 0) {
    s += ';';
    s += Number(column + 1);
  }
  return s + "H";
}

bool CursorInside(const CellGrid& grid, const CursorLook& cursor) {
  return cursor.visible && cursor.column >= 0 && cursor.row >= 0 && cursor.column < grid.columns &&
         cursor.row < grid.rows;
}

// The glyphs whose look can also be had another way, as each encoding writes them.
struct BlockGlyphs {
  char32_t blank;
  char32_t otherBlank;  // no-break space
  char32_t fullBlock;
  char32_t upperHalf;
  char32_t lowerHalf;
};
constexpr BlockGlyphs kUnicodeBlocks = {U' ', U'\u00A0', U'\u2588', U'\u2580', U'\u2584'};
constexpr BlockGlyphs kCp437Blocks = {U' ', 0xFF, 0xDB, 0xDF, 0xDC};

const BlockGlyphs& Blocks(OutputEncoding encoding) {
  return encoding == OutputEncoding::Cp437 ? kCp437Blocks : kUnicodeBlocks;
}

// A colour the cell names outright (not the terminal's default, not "any").
bool Named(TermColour colour) {
  return colour != kDefaultColour && colour != kAnyColour;
}

}  // namespace

TermCell ScreenPainter::Blank() const {
  return Showable(TermCell{U' ', NearestColour(colours_, 0xAAAAAA), NearestColour(colours_, 0)});
}

// The terminal's own colours after SGR 0 may be anything (black on white in xterm's
// default): the light grey on black a cleared VGA screen has is always said.
void ScreenPainter::ResetPen(std::string& out) {
  const TermCell blank = Blank();
  out += "\x1b[0;";
  AppendColour(blank.fg, false, out);
  out += ';';
  AppendColour(blank.bg, true, out);
  out += 'm';
  pen_ = blank;
  penKnown_ = true;
}

void ScreenPainter::Reset(int columns, int rows, std::string& out) {
  // Cleared in black: a terminal clears in the colours it was last given.
  ResetPen(out);
  out += "\x1b[?25l\x1b[H\x1b[2J";
  const TermCell blank = Blank();
  shown_.Reset(columns, rows, blank);
  pen_ = blank;
  penKnown_ = true;
  cursorColumn_ = 0;
  cursorRow_ = 0;
  cursorKnown_ = true;
  cursorShown_ = false;
  cursorShownKnown_ = true;
}

void ScreenPainter::Paint(const CellGrid& target, const CursorLook& cursor, std::string& out) {
  if (target.columns != shown_.columns || target.rows != shown_.rows)
    Reset(target.columns, target.rows, out);
  if (scrolling_ != RowScrolling::None) Scroll(target, out);
  for (int row = 0; row < target.rows; ++row) PaintRow(target, cursor, row, out);
  if (!CursorInside(target, cursor)) {
    HideCursor(out);
    return;
  }
  MoveTo(cursor.column, cursor.row, out);
  if (colours_ != ColourMode::AnsiBbs && (!shapeKnown_ || shape_ != cursor.shape)) {
    // DECSCUSR: 3 a blinking underline, 1 a blinking block, as a VGA cursor blinks.
    out += cursor.shape == CursorShape::Underline ? "\x1b[3 q" : "\x1b[1 q";
    shape_ = cursor.shape;
    shapeKnown_ = true;
  }
  if (!cursorShownKnown_ || !cursorShown_) {
    out += "\x1b[?25h";
    cursorShown_ = true;
    cursorShownKnown_ = true;
  }
}

void ScreenPainter::PaintRow(const CellGrid& target, const CursorLook& cursor, int row,
                             std::string& out) {
  const bool cursorInside = CursorInside(target, cursor);
  for (int column = 0; column < target.columns; ++column) {
    const TermCell want = Showable(target.At(column, row));
    TermCell& have = shown_.At(column, row);
    const bool exact = cursorInside && column == cursor.column && row == cursor.row;
    if (AlreadyShown(want, have, exact)) continue;
    HideCursor(out);
    MoveTo(column, row, out);
    const TermCell form = exact ? want : CheapestForm(want);
    SetPen(form, out);
    AppendGlyph(form.glyph, out);
    have = form;
    have.fg = pen_.fg;
    have.bg = pen_.bg;
    // Autowrap is off: after the last column the cursor stays put, or not, depending on
    // the terminal; the next move does not rely on it.
    if (column + 1 < target.columns) {
      cursorColumn_ = column + 1;
    } else {
      cursorKnown_ = false;
    }
  }
}

bool ScreenPainter::Shows(const CellGrid& target, const CursorLook& cursor) const {
  if (target.columns != shown_.columns || target.rows != shown_.rows) return false;
  const bool cursorInside = CursorInside(target, cursor);
  for (int row = 0; row < target.rows; ++row) {
    for (int column = 0; column < target.columns; ++column) {
      const TermCell want = Showable(target.At(column, row));
      const TermCell& have = shown_.At(column, row);
      const bool exact = cursorInside && column == cursor.column && row == cursor.row;
      if (!AlreadyShown(want, have, exact)) return false;
    }
  }
  if (!cursorInside) return cursorShownKnown_ && !cursorShown_;
  const bool shapeShown =
      colours_ == ColourMode::AnsiBbs || (shapeKnown_ && shape_ == cursor.shape);
  return cursorShownKnown_ && cursorShown_ && cursorKnown_ && cursorColumn_ == cursor.column &&
         cursorRow_ == cursor.row && shapeShown;
}

void ScreenPainter::HideCursor(std::string& out) {
  if (cursorShownKnown_ && !cursorShown_) return;
  out += "\x1b[?25l";
  cursorShown_ = false;
  cursorShownKnown_ = true;
}

// A row's looks as one number, to find rows that moved.
std::uint64_t ScreenPainter::RowHash(const CellGrid& grid, int row) const {
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (int column = 0; column < grid.columns; ++column) {
    const TermCell look = Look(Showable(grid.At(column, row)));
    mix(look.glyph);
    mix(look.fg);
    mix(look.bg);
    mix(look.blink ? 1 : 0);
  }
  return h;
}

// Whether the terminal's row `shownRow` looks like the target's `row`.
bool ScreenPainter::RowLooksAlike(const CellGrid& target, int row, int shownRow) const {
  for (int column = 0; column < target.columns; ++column) {
    if (!LooksAlike(Showable(target.At(column, row)), shown_.At(column, shownRow))) return false;
  }
  return true;
}

// Where a block of rows only moved up or down (a document scrolled by a line), lets the
// terminal move them in a scrolling region instead of sending them again.
void ScreenPainter::Scroll(const CellGrid& target, std::string& out) {
  const int rows = target.rows;
  if (rows < 4) return;
  std::vector<std::uint64_t> want(static_cast<std::size_t>(rows));
  std::vector<std::uint64_t> have(static_cast<std::size_t>(rows));
  std::vector<bool> changed(static_cast<std::size_t>(rows));
  int changedRows = 0;
  for (int row = 0; row < rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    want[r] = RowHash(target, row);
    have[r] = RowHash(shown_, row);
    changed[r] = want[r] != have[r] || !RowLooksAlike(target, row, row);
    if (changed[r]) ++changedRows;
  }
  if (changedRows < 3) return;
  struct Candidate {
    int shift = 0;  // target row r shows what shown row r + shift shows now
    int first = 0;
    int last = 0;
    int gain = 0;  // rows not to be sent again, less the rows the scroll leaves blank
  } best;
  // Rows are matched by their hashes; the chosen run is compared in full below.
  for (int distance = 1; distance <= rows / 2; ++distance) {
    for (const int shift : {distance, -distance}) {
      const int from = std::max(0, -shift);
      const int to = std::min(rows, rows - shift);
      int first = -1;
      int saved = 0;
      for (int row = from; row <= to; ++row) {
        if (row < to &&
            want[static_cast<std::size_t>(row)] == have[static_cast<std::size_t>(row + shift)]) {
          if (first < 0) first = row;
          if (changed[static_cast<std::size_t>(row)]) ++saved;
          continue;
        }
        if (first >= 0 && saved - distance > best.gain)
          best = {shift, first, row - 1, saved - distance};
        first = -1;
        saved = 0;
      }
    }
  }
  if (best.gain < 2) return;
  for (int row = best.first; row <= best.last; ++row) {
    if (!RowLooksAlike(target, row, row + best.shift)) return;
  }

  const int distance = std::abs(best.shift);
  const int top = best.shift > 0 ? best.first : best.first + best.shift;
  const int bottom = best.shift > 0 ? best.last + best.shift : best.last;
  HideCursor(out);
  // Rows a scroll opens are blanked in the current background: make it black.
  if (!penKnown_ || !pen_.SameLook(Blank())) ResetPen(out);
  out += "\x1b[";
  out += Number(top + 1);
  out += ';';
  out += Number(bottom + 1);
  out += 'r';
  if (best.shift > 0) {
    out += CursorPosition(0, bottom);
    out.append(static_cast<std::size_t>(distance), '\n');
  } else {
    out += CursorPosition(0, top);
    if (scrolling_ == RowScrolling::InsertLine) {
      out += Csi(distance, 'L');
    } else {
      for (int i = 0; i < distance; ++i) out += "\x1bM";
    }
  }
  out += "\x1b[r";
  cursorKnown_ = false;

  const auto rowStart = [this](int row) { return shown_.cells.begin() + row * shown_.columns; };
  if (best.shift > 0) {
    std::move(rowStart(top + distance), rowStart(bottom + 1), rowStart(top));
    std::fill(rowStart(bottom + 1 - distance), rowStart(bottom + 1), Blank());
  } else {
    std::move_backward(rowStart(top), rowStart(bottom + 1 - distance), rowStart(bottom + 1));
    std::fill(rowStart(top), rowStart(top + distance), Blank());
  }
}

void ScreenPainter::MoveTo(int column, int row, std::string& out) {
  if (cursorKnown_ && cursorColumn_ == column && cursorRow_ == row) return;
  std::string best = CursorPosition(column, row);
  if (cursorKnown_) {
    std::string vertical;
    const int down = row - cursorRow_;
    // Line feeds never scroll here (the target row is on the screen), but a BBS may turn
    // them into CR LF, and not every BBS terminal backs up on BS.
    const bool bbs = colours_ == ColourMode::AnsiBbs;
    if (down > 0) {
      vertical = down <= 4 && !bbs ? std::string(static_cast<std::size_t>(down), '\n')
                                   : Csi(down, 'B');
    } else if (down < 0) {
      vertical = Csi(-down, 'A');
    }
    Move horizontal;
    if (column > cursorColumn_) {
      horizontal = MoveRight(cursorColumn_, column, row);
    } else if (column < cursorColumn_) {
      const int left = cursorColumn_ - column;
      horizontal.bytes = left <= 3 && !bbs ? std::string(static_cast<std::size_t>(left), '\b')
                                           : Csi(left, 'D');
    }
    // Where the move goes back to the first column anyway, a line feed a BBS turns into
    // CR LF lands in the same place.
    const bool lineFeedsToStart = bbs && down > 0 && down <= 4;
    if (column != cursorColumn_ || lineFeedsToStart) {
      Move fromStart{"\r"};
      if (column > 0) {
        const Move right = MoveRight(0, column, row);
        fromStart = {"\r" + right.bytes, right.rewrittenFrom};
      }
      if (column != cursorColumn_ && fromStart.bytes.size() < horizontal.bytes.size())
        horizontal = fromStart;
      if (lineFeedsToStart) {
        fromStart.bytes.insert(0, static_cast<std::size_t>(down), '\n');
        if (fromStart.bytes.size() < vertical.size() + horizontal.bytes.size()) {
          vertical.clear();
          horizontal = std::move(fromStart);
        }
      }
    }
    if (vertical.size() + horizontal.bytes.size() < best.size()) {
      best = vertical + horizontal.bytes;
      if (horizontal.rewrittenFrom >= 0) Rewritten(horizontal.rewrittenFrom, column, row);
    }
  }
  out += best;
  cursorColumn_ = column;
  cursorRow_ = row;
  cursorKnown_ = true;
}

// Moving right: a cursor-forward, or writing the cells in between again when the pen
// draws their looks and that is shorter.
ScreenPainter::Move ScreenPainter::MoveRight(int from, int to, int row) const {
  Move forward{Csi(to - from, 'C')};
  if (!penKnown_) return forward;
  Move rewrite{"", from};
  for (int column = from; column < to; ++column) {
    const std::optional<char32_t> glyph = GlyphInPen(shown_.At(column, row));
    if (!glyph) return forward;
    AppendGlyph(*glyph, rewrite.bytes);
    if (rewrite.bytes.size() >= forward.bytes.size()) return forward;
  }
  return rewrite;
}

// The cells a move wrote again now hold the current pen's colours.
void ScreenPainter::Rewritten(int from, int to, int row) {
  for (int column = from; column < to; ++column) {
    TermCell& cell = shown_.At(column, row);
    cell = TermCell{GlyphInPen(cell).value_or(cell.glyph), pen_.fg, pen_.bg, pen_.blink};
  }
}

bool ScreenPainter::TakesBackground(TermColour colour) const {
  return Named(colour) && (colours_ != ColourMode::AnsiBbs || colour < 8);
}

TermCell ScreenPainter::Look(const TermCell& cell) const {
  // Blinking cells stay as they are: a terminal may show blink as a bright background.
  if (cell.blink) return cell;
  const BlockGlyphs& blocks = Blocks(encoding_);
  const auto blank = [](TermColour background) {
    return TermCell{U' ', kAnyColour, background, false};
  };
  if (cell.glyph == blocks.blank || cell.glyph == blocks.otherBlank) return blank(cell.bg);
  if (!Named(cell.fg)) return cell;
  if (cell.fg == cell.bg) return blank(cell.fg);
  // Many fonts' full block leaves a hairline of the background around it: it is a blank
  // only where nothing better can show its colour (a bright one on a BBS terminal).
  if (cell.glyph == blocks.fullBlock) return TakesBackground(cell.fg) ? cell : blank(cell.fg);
  if (!Named(cell.bg)) return cell;
  if (cell.glyph == blocks.lowerHalf) return TermCell{blocks.upperHalf, cell.bg, cell.fg, false};
  return cell;
}

bool ScreenPainter::LooksAlike(const TermCell& want, const TermCell& shown) const {
  return Look(want).ShownAs(Look(shown));
}

// The cursor takes its cell's colour on some terminals: the cell under it must be shown
// as it is; any other cell as it looks.
bool ScreenPainter::AlreadyShown(const TermCell& want, const TermCell& shown,
                                 bool underCursor) const {
  return underCursor ? want.ShownAs(shown) : LooksAlike(want, shown);
}

TermCell ScreenPainter::CheapestForm(const TermCell& want) const {
  const TermCell look = Look(want);
  const BlockGlyphs& blocks = Blocks(encoding_);
  std::array<TermCell, 3> forms{};
  std::size_t count = 0;
  forms[count++] = want;
  if (look.glyph == U' ' && !look.blink && Named(look.bg)) {
    // A blank takes any foreground; a colour that cannot be a background goes as a full
    // block in it, over whichever background.
    if (TakesBackground(look.bg)) {
      forms[count++] = look;
    } else {
      const TermColour behind = penKnown_ ? pen_.bg : Blank().bg;
      forms[count++] = TermCell{blocks.fullBlock, look.bg, behind, false};
    }
  } else if (look.glyph == blocks.upperHalf && !look.blink) {
    if (TakesBackground(look.bg)) forms[count++] = look;
    if (TakesBackground(look.fg)) forms[count++] = TermCell{blocks.lowerHalf, look.bg, look.fg, false};
  }
  TermCell best = want;
  std::size_t bestCost = SIZE_MAX;
  for (std::size_t i = 0; i < count; ++i) {
    const TermCell& form = forms[i];
    std::string glyph;
    AppendGlyph(form.glyph, glyph);
    const std::size_t cost = PenChange(PenFor(form)).size() + glyph.size();
    if (cost < bestCost) {
      bestCost = cost;
      best = form;
    }
  }
  return best;
}

std::optional<char32_t> ScreenPainter::GlyphInPen(const TermCell& shown) const {
  if (shown.SameLook(pen_)) return shown.glyph;
  const TermCell look = Look(shown);
  if (!penKnown_ || look.blink != pen_.blink) return std::nullopt;
  const BlockGlyphs& blocks = Blocks(encoding_);
  if (look.glyph == U' ') {
    if (look.bg == pen_.bg) return blocks.blank;
    if (look.bg == pen_.fg && Named(look.bg) && !TakesBackground(look.bg)) return blocks.fullBlock;
    return std::nullopt;
  }
  if (look.glyph == blocks.upperHalf && Named(look.fg) && Named(look.bg)) {
    if (look.fg == pen_.fg && look.bg == pen_.bg) return blocks.upperHalf;
    if (look.fg == pen_.bg && look.bg == pen_.fg) return blocks.lowerHalf;
  }
  return std::nullopt;
}

TermCell ScreenPainter::Showable(const TermCell& cell) const {
  TermCell showable = cell;
  if (colours_ == ColourMode::AnsiBbs) {
    // After SGR 0 a BBS terminal draws light grey on black; backgrounds are the dark eight.
    if (showable.fg == kDefaultColour) showable.fg = 7;
    showable.bg = showable.bg == kDefaultColour ? 0 : showable.bg & 0x07;
  }
  // A full block in a colour that can be a background is a blank in that colour (its
  // foreground kept, for a cursor that takes its colour from the cell): the VGA's block
  // covers its cell, many fonts' do not.
  if (!showable.blink && showable.glyph == Blocks(encoding_).fullBlock && TakesBackground(showable.fg))
    showable = TermCell{Blocks(encoding_).blank, showable.fg, showable.fg, false};
  return showable;
}

// SGR 1 brightens the foreground and SGR 5 blinks; only SGR 0 takes either back.
std::string ScreenPainter::BbsPenChange(const TermCell& cell) const {
  const TermCell pen = penKnown_ ? pen_ : TermCell{U' ', 7, 0, false};
  const bool bright = (cell.fg & 0x08) != 0;
  const bool penBright = penKnown_ && (pen.fg & 0x08) != 0;
  std::string sgr;
  const auto add = [&sgr](int n) {
    sgr += sgr.empty() ? "\x1b[" : ";";
    sgr += Number(n);
  };
  bool reset = false;
  if (!penKnown_ || (penBright && !bright) || (pen.blink && !cell.blink)) {
    add(0);
    reset = true;
    if (bright) add(1);
    if (cell.blink) add(5);
  } else {
    if (bright && !penBright) add(1);
    if (cell.blink && !pen.blink) add(5);
  }
  // After SGR 0 both colours are said: the terminal's defaults need not be the VGA's.
  if (reset || (cell.fg & 0x07) != (pen.fg & 0x07)) add(30 + static_cast<int>(cell.fg & 0x07));
  if (reset || cell.bg != pen.bg) add(40 + static_cast<int>(cell.bg));
  if (!sgr.empty()) sgr += "m";
  return sgr;
}

// The pen that draws `wanted`: "any" foreground is the current one.
TermCell ScreenPainter::PenFor(const TermCell& wanted) const {
  TermCell cell = wanted;
  if (cell.fg == kAnyColour) cell.fg = penKnown_ ? pen_.fg : kDefaultColour;
  cell.glyph = U' ';
  return Showable(cell);
}

void ScreenPainter::SetPen(const TermCell& wanted, std::string& out) {
  const TermCell pen = PenFor(wanted);
  out += PenChange(pen);
  pen_ = pen;
  penKnown_ = true;
}

// The SGR sequence that turns the current pen into `cell` (as PenFor gives it).
std::string ScreenPainter::PenChange(const TermCell& cell) const {
  if (penKnown_ && pen_.SameLook(cell)) return {};
  if (colours_ == ColourMode::AnsiBbs) return BbsPenChange(cell);
  std::string sgr = "\x1b[";
  const auto separate = [&sgr] {
    if (sgr.size() > 2) sgr += ';';
  };
  if (!penKnown_) {
    sgr += '0';
    if (cell.blink) sgr += ";5";
    if (cell.fg != kDefaultColour) {
      separate();
      AppendColour(cell.fg, false, sgr);
    }
    if (cell.bg != kDefaultColour) {
      separate();
      AppendColour(cell.bg, true, sgr);
    }
  } else {
    if (cell.blink != pen_.blink) sgr += cell.blink ? "5" : "25";
    if (cell.fg != pen_.fg) {
      separate();
      AppendColour(cell.fg, false, sgr);
    }
    if (cell.bg != pen_.bg) {
      separate();
      AppendColour(cell.bg, true, sgr);
    }
  }
  sgr += 'm';
  return sgr;
}

void ScreenPainter::AppendColour(TermColour colour, bool background, std::string& out) const {
  if (colour == kDefaultColour) {
    out += background ? "49" : "39";
    return;
  }
  switch (colours_) {
    case ColourMode::TrueColour:
      if ((colour & kPaletteColour) != 0) {
        out += background ? "48;5;" : "38;5;";
        out += Number(static_cast<int>(colour & 0xFF));
        return;
      }
      out += background ? "48;2;" : "38;2;";
      out += Number(Red(colour));
      out += ';';
      out += Number(Green(colour));
      out += ';';
      out += Number(Blue(colour));
      return;
    case ColourMode::Xterm256:
      out += background ? "48;5;" : "38;5;";
      out += Number(static_cast<int>(colour));
      return;
    case ColourMode::Ansi16:
    case ColourMode::AnsiBbs: {
      const int n = static_cast<int>(colour & 0x0F);
      // Bright colours by number (90-97, 100-107), never by bold.
      out += Number(n < 8 ? (background ? 40 : 30) + n : (background ? 100 : 90) + n - 8);
      return;
    }
  }
}

// Screen content never reaches the terminal as a control character.
void ScreenPainter::AppendGlyph(char32_t glyph, std::string& out) const {
  if (encoding_ == OutputEncoding::Cp437) {
    const bool safe = glyph >= 0x20 && glyph <= 0xFF && glyph != 0x7F;
    if (safe && c1Controls_ && glyph >= 0x80 && glyph < 0xA0) {
      out.push_back(kC1LookAlikes[glyph - 0x80]);
      return;
    }
    out.push_back(static_cast<char>(safe ? glyph : U'?'));
    return;
  }
  const bool control = glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0);
  const bool invalid = glyph > 0x10FFFF || (glyph >= 0xD800 && glyph <= 0xDFFF);
  AppendUtf8(out, control || invalid ? U'?' : glyph);
}

}  // namespace appgen
