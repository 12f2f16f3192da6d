/*
 * Tests the console layer over an emulated PC: how text and background colours set the attribute,
 * writing with wrap and scroll, cursor moves, clearing, line input with editing keys, two-part
 * codes for keys without a character, Ctrl+Break and delays. Keys are queued on a KeyQueueHost and
 * taken as the code under test reads them. The fixture starts the console in its constructor; Row
 * reads characters in the 1-based columns and rows MoveCursor takes, while the adapter counts from
 * 0.
 */
#include "display/console.h"

#include <gtest/gtest.h>

#include "display/video.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "testing/key_queue_host.h"

namespace appgen {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { StartConsole(pc, con); }

  // Row(24, 79, 2) reads adapter columns 78 and 79 of adapter row 23.
  std::string Row(int row, int from = 1, int count = 80) const {
    std::string text;
    for (int column = from; column < from + count; ++column) {
      text += static_cast<char>(pc.adapter.CharAt(column - 1, row - 1));
    }
    return text;
  }

  testing::KeyQueueHost host;
  Pc pc{host};
  Console con;
};

TEST_F(ConsoleTest, ColoursSetTheirHalvesOfTheAttribute) {
  // Blink starts set so the test shows that setting a colour clears it.
  con.TextAttr = 0x80 | 0x4E;
  SetTextColor(con, 15);
  EXPECT_EQ(con.TextAttr, 0x4F);  // blink off
  SetTextBackground(con, 15);
  // Background 15 keeps only its low three bits, 7, giving 0x7F.
  EXPECT_EQ(con.TextAttr, 0x7F);  // background mod 8
}

TEST_F(ConsoleTest, StartTakesTheAttributeUnderTheCursorWithoutBlink) {
  // The cell at (0, 0) is under the cursor when the console starts; its blink bit 0x80 is dropped,
  // leaving 0x1E.
  pc.adapter.PutCell(0, 0, 'x', 0x9E);
  StartConsole(pc, con);
  EXPECT_EQ(con.TextAttr, 0x1E);
}

TEST_F(ConsoleTest, WritingWrapsAfterColumn80AndScrollsBelowTheLastRow) {
  SetTextColor(con, 14);
  // "abc" fills columns 79 and 80 of row 24 and wraps 'c' to the first column of row 25.
  MoveCursor(pc, con, 79, 24);
  WriteText(pc, con, "abc");
  EXPECT_EQ(Row(24, 79, 2), "ab");
  EXPECT_EQ(Row(25, 1, 1), "c");
  // Colour 14 in the low four bits of the written cell's attribute.
  EXPECT_EQ(pc.adapter.AttrAt(78, 23), 0x0E);
  MoveCursor(pc, con, 1, 25);
  WriteLine(pc, con, "last");
  // The line end below row 25 scrolled the screen up one row.
  EXPECT_EQ(Row(24, 1, 4), "last");
  EXPECT_EQ(Row(23, 79, 2), "ab");
  // Adapter row 24 is the last row, 25, after the scroll.
  EXPECT_EQ(pc.adapter.CursorRow(), 24);
  EXPECT_EQ(pc.adapter.CursorColumn(), 0);
}

TEST_F(ConsoleTest, MoveOutsideTheWindowIsIgnored) {
  MoveCursor(pc, con, 10, 5);
  // Each of these lies outside the 80x25 window, so the cursor stays at (10, 5), adapter (9, 4).
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) MoveCursor(pc, con, column, row);
  EXPECT_EQ(pc.adapter.CursorColumn(), 9);
  EXPECT_EQ(pc.adapter.CursorRow(), 4);
}

TEST_F(ConsoleTest, ClearScreenFillsWithTheAttributeAndHomesTheCursor) {
  SetTextBackground(con, 1);
  MoveCursor(pc, con, 30, 20);
  ClearScreen(pc, con);
  // The bottom-right cell is filled with the new background in the attribute, 0x17.
  EXPECT_EQ(pc.adapter.AttrAt(79, 24), 0x17);
  EXPECT_EQ(pc.adapter.CursorColumn(), 0);
  EXPECT_EQ(pc.adapter.CursorRow(), 0);
}

TEST_F(ConsoleTest, ReadLineEditsWithBackspaceAndEsc) {
  host.QueueText("abc");
  host.Queue(keys::kBackspace);
  host.QueueText("d");
  host.Queue(keys::kUp);  // keys without a character are ignored
  host.Queue(keys::kEnter);
  MoveCursor(pc, con, 1, 4);
  EXPECT_EQ(ReadLine(pc, con), "abd");
  // Backspace erased 'c' on screen as well, leaving a blank after "abd".
  EXPECT_EQ(Row(4, 1, 4), "abd ");
  EXPECT_EQ(pc.adapter.CursorRow(), 4);  // Enter moved to the next row
  EXPECT_EQ(pc.adapter.CursorColumn(), 0);

  host.QueueText("wrong");
  // Esc drops what was typed so far, on screen too: "wrong" is blanked and "ok" written in its
  // place.
  host.Queue(keys::kEsc);
  host.QueueText("ok");
  host.Queue(keys::kEnter);
  MoveCursor(pc, con, 1, 10);
  EXPECT_EQ(ReadLine(pc, con), "ok");
  EXPECT_EQ(Row(10, 1, 6), "ok    ");
}

TEST_F(ConsoleTest, ReadLineStopsTakingCharactersAt126) {
  host.QueueText(std::string(130, 'x'));
  host.Queue(keys::kEnter);
  MoveCursor(pc, con, 1, 4);
  // Of 130 characters typed, 126 are kept and the last four ignored.
  EXPECT_EQ(ReadLine(pc, con), std::string(126, 'x'));
  // It wrapped onto the next row: 80 + 46 characters.
  EXPECT_EQ(Row(5, 46, 2), "x ");
}

TEST_F(ConsoleTest, BackspaceDoesNotCrossBackOverAWrap) {
  host.QueueText(std::string(81, 'y'));
  host.Queue(keys::kBackspace);
  host.Queue(keys::kBackspace);
  host.Queue(keys::kEnter);
  MoveCursor(pc, con, 1, 4);
  // Both Backspaces remove a character from the result, 81 - 2 = 79, but the one at row 4, column
  // 80 stays on screen.
  EXPECT_EQ(ReadLine(pc, con), std::string(79, 'y'));
  EXPECT_EQ(Row(4, 80, 1), "y");  // still on screen
  EXPECT_EQ(Row(5, 1, 1), " ");
}

TEST_F(ConsoleTest, ReadCharGivesZeroThenTheScanCodeForKeysWithoutCharacter) {
  host.Queue(keys::kDown);
  host.QueueText("q");
  EXPECT_EQ(ReadChar(pc, con), 0);
  EXPECT_TRUE(KeyWaiting(pc, con));  // the second half counts as waiting
  // The second half of Down is its scan code, 0x50.
  EXPECT_EQ(ReadChar(pc, con), 0x50);
  EXPECT_EQ(ReadChar(pc, con), 'q');
}

TEST_F(ConsoleTest, ReadLineDiscardsAPendingSecondHalf) {
  host.Queue(keys::kHome);
  // Reading the first half of Home leaves its scan code pending; ReadLine drops it rather than
  // taking it as input.
  EXPECT_EQ(ReadChar(pc, con), 0);
  host.QueueText("z");
  host.Queue(keys::kEnter);
  EXPECT_EQ(ReadLine(pc, con), "z");
}

TEST_F(ConsoleTest, CtrlBreakEndsTheProgramAtTheNextWriteNotAtKeyWaiting) {
  pc.keyboard.PressCtrlBreak();
  pc.keyboard.Press(KeyForCharacter('a'));
  // Ctrl+Break is acted on only at output, so KeyWaiting still reports the 'a'.
  EXPECT_TRUE(KeyWaiting(pc, con));
  MoveCursor(pc, con, 1, 3);
  try {
    WriteText(pc, con, "hello");
    FAIL() << "Ctrl+Break was not acted on";
  } catch (const ProgramExit& end) {
    EXPECT_EQ(end.code, 255);
  }
  // "^C" is echoed at the cursor before the program ends, and the keyboard buffer is emptied.
  EXPECT_EQ(Row(3, 1, 5), "^C   ");
  EXPECT_TRUE(pc.keyboard.Empty());
}

TEST_F(ConsoleTest, CtrlBreakWhileWaitingForAKeyEndsTheRead) {
  pc.keyboard.PressCtrlBreak();
  try {
    ReadChar(pc, con);
    FAIL() << "Ctrl+Break was not acted on";
  } catch (const ProgramExit& end) {
    // The same exit code, 255, as for a break noticed at a write.
    EXPECT_EQ(end.code, 255);
  }
}

TEST_F(ConsoleTest, DelayMovesTheClock) {
  DelayMs(pc, 250);
  // The clock is emulated: the delay moves it by exactly 250 ms without waiting.
  EXPECT_EQ(pc.clock.Now(), 250 * kMillisecond);
}

}  // namespace
}  // namespace appgen
