/*
 * Drives the text console through the BIOS video and keyboard interrupts on a Pc. Each write reads
 * the cursor with int 10h AH=03h, puts characters straight into the adapter's cells and then sets
 * the cursor back. The Console record holds the attribute, the window size and one scan code kept
 * between ReadChar calls. StartConsole settles the mode and the attribute before the rest are
 * used. Each write and key read first checks for Ctrl+Break, which ends the program by throwing
 * ProgramExit.
 */
#include "display/console.h"

#include "display/video.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

namespace {

struct Position {
  int column;  // 0-based
  int row;
};

// int 10h AH=03h returns the column in DL and the row in DH, both 0-based.
Position CursorPosition(Pc& pc) {
  Registers regs;
  regs.ax = 0x0300;
  Interrupt(pc, 0x10, regs);
  return {regs.dl(), regs.dh()};
}

// Always page 0; the 0-based position is narrowed to a byte.
void PlaceCursor(Pc& pc, Position at) {
  SetCursorPosition(pc, static_cast<std::uint8_t>(at.column), static_cast<std::uint8_t>(at.row), 0);
}

// Ctrl+Break is acted on at the next console write or key read: the keys typed ahead
// are dropped, "^C" is written and the program ends with exit code 255.
void CheckBreak(Pc& pc, Console& con) {
  if (!pc.keyboard.BreakPending()) return;
  // The break is cleared first: the WriteText below checks for a break itself and would otherwise
  // throw again before "^C" is shown.
  pc.keyboard.ClearBreak();
  pc.keyboard.Clear();
  con.pendingScanCode.reset();
  WriteText(pc, con, "^C\r\n");
  throw ProgramExit{255, ""};
}

// Moves the cursor one row down, scrolling the window at its bottom.
Position LineFeed(Pc& pc, Console& con, Position at) {
  // With the default 25 rows, a line feed on row 24 keeps the row and scrolls the window up one
  // line, filling the new bottom line with TextAttr.
  if (at.row + 1 < con.windowRows) {
    ++at.row;
  } else {
    ScrollWindowUp(pc, 1, con.TextAttr, 0, 0, static_cast<std::uint8_t>(con.windowColumns - 1),
                   static_cast<std::uint8_t>(con.windowRows - 1));
  }
  return at;
}

// Returns the next position without moving the hardware cursor; the callers place it once they are
// done.
Position PutChar(Pc& pc, Console& con, Position at, std::uint8_t character) {
  switch (character) {
    case '\r':
      at.column = 0;
      break;
    case '\n':
      at = LineFeed(pc, con, at);
      break;
    case 0x07:  // bell: no sound here
      break;
    case 0x08:  // backspace stops at the window's left edge
      if (at.column > 0) --at.column;
      break;
    default:
      pc.adapter.PutCell(at.column, at.row, character, con.TextAttr);
      // Wrap: a character put at column 79 makes the column 80, which equals windowColumns, so it
      // goes to column 0 of the next line.
      if (++at.column == con.windowColumns) {
        at.column = 0;
        at = LineFeed(pc, con, at);
      }
      break;
  }
  return at;
}

// A break may arrive while int 16h AH=00h waits, so it is checked before and after the wait. AH
// holds the scan code and AL the character.
KeyPress ReadKey(Pc& pc, Console& con) {
  CheckBreak(pc, con);
  Registers regs;
  regs.ax = 0x0000;
  Interrupt(pc, 0x16, regs);
  CheckBreak(pc, con);
  return KeyPress{regs.ah(), regs.al()};
}

}  // namespace

void StartConsole(Pc& pc, Console& con) {
  const VideoMode mode = pc.adapter.Mode();
  // Any mode outside these text modes, named or given by number, is replaced by mode 03h.
  if (mode != VideoMode::Text40 && mode != VideoMode::Text80Grey && mode != VideoMode::Text80 &&
      static_cast<std::uint8_t>(mode) != 0x01 && static_cast<std::uint8_t>(mode) != 0x07) {
    SetVideoMode(pc, 0x03);
  }
  const Position at = CursorPosition(pc);
  // Example: a cell attribute of 9Eh gives TextAttr 1Eh.
  con.TextAttr = pc.adapter.AttrAt(at.column, at.row) & 0x7F;
  con.pendingScanCode.reset();
  con.windowColumns = 80;
  con.windowRows = 25;
}

void SetTextColor(Console& con, std::uint8_t color) {
  // Keeps the background bits 4-6 and drops bit 7. Example: 1Eh with color 4 gives 14h.
  con.TextAttr = static_cast<std::uint8_t>((con.TextAttr & 0x70) | (color & 0x0F));
}

void SetTextBackground(Console& con, std::uint8_t color) {
  // Keeps the foreground and bit 7. Example: 07h with color 1 gives 17h.
  con.TextAttr = static_cast<std::uint8_t>((con.TextAttr & 0x8F) | (color & 0x07) << 4);
}

void MoveCursor(Pc& pc, Console& con, int column, int row) {
  if (column < 1 || column > con.windowColumns || row < 1 || row > con.windowRows) return;
  // Turns the 1-based position into the 0-based one the BIOS takes.
  PlaceCursor(pc, {column - 1, row - 1});
}

void ClearScreen(Pc& pc, Console& con) {
  // A line count of 0 tells AH=06h to blank the whole window with TextAttr.
  ScrollWindowUp(pc, 0, con.TextAttr, 0, 0, static_cast<std::uint8_t>(con.windowColumns - 1),
                 static_cast<std::uint8_t>(con.windowRows - 1));
  PlaceCursor(pc, {0, 0});
}

void WriteChar(Pc& pc, Console& con, std::uint8_t character) {
  CheckBreak(pc, con);
  // The cursor is read again on every call, so a MoveCursor between writes takes effect.
  PlaceCursor(pc, PutChar(pc, con, CursorPosition(pc), character));
}

void WriteText(Pc& pc, Console& con, std::string_view text) {
  CheckBreak(pc, con);
  Position at = CursorPosition(pc);
  for (char c : text) at = PutChar(pc, con, at, static_cast<std::uint8_t>(c));
  PlaceCursor(pc, at);
}

void WriteLine(Pc& pc, Console& con, std::string_view text) {
  WriteText(pc, con, text);
  WriteText(pc, con, "\r\n");
}

// Echoes each accepted key. Backspace removes one character, Esc removes all of them and Enter
// ends the line.
std::string ReadLine(Pc& pc, Console& con) {
  std::string line;
  const auto eraseLast = [&] {
    line.pop_back();
    WriteText(pc, con, "\b \b");
  };
  for (;;) {
    // Drops a scan code left by an earlier ReadChar, so it cannot come back after the line.
    con.pendingScanCode.reset();
    const KeyPress key = ReadKey(pc, con);
    switch (key.character) {
      case '\r':
        WriteText(pc, con, "\r\n");
        return line;
      case 0x08:
        if (!line.empty()) eraseLast();
        break;
      case 0x1B:
        while (!line.empty()) eraseLast();
        break;
      default:
        // Extended keys have character 0 and are dropped here, as are characters past
        // kMaxLineLength.
        if (key.character >= 0x20 && line.size() < kMaxLineLength) {
          line += static_cast<char>(key.character);
          WriteChar(pc, con, key.character);
        }
        break;
    }
  }
}

// An extended key comes back in two calls. Example: AL=0 with AH=48h returns 0, then 48h.
std::uint8_t ReadChar(Pc& pc, Console& con) {
  if (con.pendingScanCode) {
    // The held scan code is returned without touching the keyboard, but a break still ends the
    // program first.
    CheckBreak(pc, con);
    const std::uint8_t scan = *con.pendingScanCode;
    con.pendingScanCode.reset();
    return scan;
  }
  const KeyPress key = ReadKey(pc, con);
  if (key.character == 0) con.pendingScanCode = key.scan;
  return key.character;
}

// int 16h AH=01h leaves the key in the buffer; the zero flag is clear when one is waiting. A held
// scan code also counts as waiting.
bool KeyWaiting(Pc& pc, Console& con) {
  if (con.pendingScanCode) return true;
  Registers regs;
  regs.ax = 0x0100;
  Interrupt(pc, 0x16, regs);
  return !regs.zeroFlag;
}

void DelayMs(Pc& pc, int milliseconds) {
  // A zero or negative delay returns at once.
  if (milliseconds > 0) pc.Wait(milliseconds * kMillisecond);
}

}  // namespace appgen
