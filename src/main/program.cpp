/*
 * Runs the program around one ProgramState. StartSequence shows the title picture, waits for a
 * key, draws the main screen and menu at selection 1, and reads the first scan code. MainLoop acts
 * on each scan code: Up and Down rotate MenuSel through 1 to 3 and redraw, and Enter runs the item
 * in the middle row. It stops at Esc, and ExitSequence then plays the marquee. RunAppgen turns a
 * RunTimeError from any of these into a reported ProgramExit.
 */
#include "main/program.h"

#include "display/font_pair.h"
#include "display/marquee.h"
#include "display/short_string.h"
#include "display/title_picture.h"
#include "display/video.h"
#include "files/files.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "screens/screens.h"
#include "viewer/viewer.h"

namespace appgen {

namespace {

// Restores the font, main screen and menu at the current selection after a viewer or the form has
// taken over the display.
void RedrawMainScreen(Pc& pc, ProgramState& state) {
  Console& con = state.console;
  SetTextBackground(con, 0);
  ClearScreen(pc, con);
  LoadFontPair(pc);
  UncrunchScreen(pc, MainScreen);
  MoveCursor(pc, con, state.MenuX, state.MenuY);
  DrawMenu(pc, state, state.MenuSel);
}

void StartSequence(Pc& pc, ProgramState& state) {
  Console& con = state.console;
  state.MenuItems = {KeepFirst("          Fill Out Application          ", 40),
                     KeepFirst("       View Rules and Regulations       ", 40),
                     KeepFirst("           View Message Bases           ", 40)};
  // The title picture waits for any key; the font pair and the main screen are then loaded over
  // it.
  SetCursorShape(pc, 7, 0);
  ShowTitlePicture(pc, con, "corvo.pal", "corvo.dat");
  ReadChar(pc, con);
  LoadFontPair(pc);
  SetTextBackground(con, 0);
  ClearScreen(pc, con);
  UncrunchScreen(pc, MainScreen);
  state.MenuX = 20;
  state.MenuY = 14;
  MoveCursor(pc, con, state.MenuX, state.MenuY);
  state.MenuSel = 1;
  DrawMenu(pc, state, state.MenuSel);
  // This first scan code is acted on by MainLoop before it reads another.
  state.LastScan = ReadScanCode(pc);
}

// MenuSel names the item in the highlighted middle row, as DrawMenu arranges them. For example,
// selection 1 shows items 0, 1 and 2, so the middle row is "View Rules and Regulations" and case 1
// opens corvo.txt; selection 3 puts item 0 in the middle, "Fill Out Application".
void RunSelection(Pc& pc, ProgramState& state) {
  SetVideoMode(pc, 0x03);
  switch (state.MenuSel) {
    case 1:
      ViewDocument(pc, "corvo.txt");
      break;
    case 2:
      ViewDocument(pc, "bases.txt");
      break;
    case 3:
      LoadFontPair(pc);
      FillOutApplication(pc, state.console, state.FieldLabels);
      break;
    default:
      break;
  }
  // Every choice, including an out-of-range selection, ends by redrawing the menu, since the
  // viewer and the form leave their own screens behind.
  RedrawMainScreen(pc, state);
}

void MainLoop(Pc& pc, ProgramState& state) {
  do {
    switch (state.LastScan) {
      case kScanDown:
        // Wraps 3 to 1 here and 1 to 3 below, so the rotation never leaves the range DrawMenu
        // draws.
        state.MenuSel = state.MenuSel == 3 ? 1 : static_cast<std::uint8_t>(state.MenuSel + 1);
        MoveCursor(pc, state.console, state.MenuX, state.MenuY);
        DrawMenu(pc, state, state.MenuSel);
        break;
      case kScanUp:
        state.MenuSel = state.MenuSel == 1 ? 3 : static_cast<std::uint8_t>(state.MenuSel - 1);
        MoveCursor(pc, state.console, state.MenuX, state.MenuY);
        DrawMenu(pc, state, state.MenuSel);
        break;
      case kScanEnter:
        RunSelection(pc, state);
        break;
      default:
        break;
    }
    state.LastScan = ReadScanCode(pc);
  } while (state.LastScan != kScanEsc);
}

void ExitSequence(Pc& pc, ProgramState& state) {
  SetTextBackground(state.console, 0);
  ClearScreen(pc, state.console);
  UncrunchScreen(pc, ExitScreen);
  RunMarquee(pc, state.console);
  SetCursorShape(pc, 6, 7);
  SetVideoMode(pc, 0x03);
}

// The lines of a file that could not be saved, after the report, as UTF-8.
std::string UnsavedReport(const std::vector<std::string>& lines) {
  // An empty list adds nothing, so the exit message is the bare report.
  if (lines.empty()) return "";
  std::string text = "\nThe application could not be saved. Its " + std::to_string(lines.size()) + " lines:";
  for (const std::string& line : lines) text += '\n' + Cp437ToUtf8(line);
  return text;
}

}  // namespace

void DrawMenu(Pc& pc, ProgramState& state, std::uint8_t sel) {
  Console& con = state.console;
  SetTextColor(con, 15);
  // The text colour is set even when `sel` is out of range and nothing is drawn.
  if (sel < 1 || sel > 3) return;
  // The middle row is the highlighted item, the one Enter acts on.
  const std::array<int, 3> order = sel == 1   ? std::array{0, 1, 2}
                                   : sel == 2 ? std::array{1, 2, 0}
                                              : std::array{2, 0, 1};
  // The caller has already put the cursor at MenuX, MenuY; only the second and third rows move it.
  WriteLine(pc, con, state.MenuItems[static_cast<std::size_t>(order[0])]);
  SetTextBackground(con, 7);
  MoveCursor(pc, con, state.MenuX, state.MenuY + 1);
  WriteLine(pc, con, state.MenuItems[static_cast<std::size_t>(order[1])]);
  SetTextBackground(con, 0);
  MoveCursor(pc, con, state.MenuX, state.MenuY + 2);
  WriteLine(pc, con, state.MenuItems[static_cast<std::size_t>(order[2])]);
}

int RunAppgen(Pc& pc) {
  ProgramState state;
  StartConsole(pc, state.console);
  try {
    StartSequence(pc, state);
    MainLoop(pc, state);
    ExitSequence(pc, state);
  } catch (const RunTimeError& error) {
    const std::string report = "Runtime error " + std::to_string(error.code) + " at " + error.location + ".";
    WriteLine(pc, state.console, report);
    // The report is written on the program's screen first; the ProgramExit repeats it with any
    // unsaved lines in UTF-8, and it also carries the raw lines.
    throw ProgramExit{error.code, report + UnsavedReport(error.unsavedLines), error.unsavedLines};
  }
  return 0;
}

}  // namespace appgen
