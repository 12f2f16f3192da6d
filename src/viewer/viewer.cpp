#include "viewer/viewer.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

#include "display/short_string.h"
#include "display/video.h"
#include "files/files.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "screens/screens.h"
#include "viewer/viewer_steps.h"

namespace appgen {

namespace {

constexpr std::size_t kFileNameCapacity = 12;
constexpr std::string_view kWhere = "ViewDocument";
// The run-time error for a heap that cannot hold the list.
constexpr int kHeapOverflow = 203;

constexpr int kCarriageReturn = 0x0D;
constexpr int kLineFeed = 0x0A;
constexpr int kEndOfText = 0x1A;  // Ctrl+Z

constexpr std::size_t kPageLines = 30;

constexpr int kScreenCells = 80 * 50;

void BlankWindow(Pc& pc) {
  // 31 rows: more than the window has, so all of it.
  ScrollWindowUp(pc, 31, kWindowAttribute, 0, kWindowTopRow, 79, kWindowBottomRow);
}

void ReadLines(ViewerState& state, const std::string& name) {
  TextFile file = TextFile::Open(name, kWhere);
  // The line being read: its first 80 characters, and whether it has begun at all.
  std::array<char, kLineCapacity> text{};
  std::size_t length = 0;
  bool lineStarted = false;
  int byte = file.NextByte();
  while (byte >= 0 && byte != kEndOfText) {
    if (byte == kCarriageReturn) {
      state.Lines.Append(std::string_view(text.data(), length));
      length = 0;
      lineStarted = false;
      byte = file.NextByte();
      if (byte == kLineFeed) byte = file.NextByte();
      continue;
    }
    lineStarted = true;
    if (length < kLineCapacity) text[length++] = static_cast<char>(byte);
    byte = file.NextByte();
  }
  if (lineStarted) state.Lines.Append(std::string_view(text.data(), length));
  state.Lines.Trim();
}

}  // namespace

bool FileExists(const std::string& name) {
  return !name.empty() && CanOpenForReading(name);
}

void WriteTextAt(Pc& pc, int column, int row, std::string_view text) {
  auto memory = pc.adapter.TextMemory();
  const int first = row * 80 + column;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int cell = first + static_cast<int>(i);
    if (cell < 0 || cell >= kScreenCells) continue;
    memory[static_cast<std::size_t>(cell) * 2] = static_cast<std::uint8_t>(text[i]);
  }
}

void LoadLines(ViewerState& state, const std::string& name) {
  try {
    ReadLines(state, name);
  } catch (const std::bad_alloc&) {
    state.Lines.Release();
    throw RunTimeError{kHeapOverflow, std::string(kWhere), {}};
  } catch (const std::length_error&) {
    state.Lines.Release();
    throw RunTimeError{kHeapOverflow, std::string(kWhere), {}};
  }
  if (state.Lines.Count() == 0) return;
  state.Head = 0;
  state.Tail = static_cast<LineLink>(state.Lines.Count() - 1);
  state.Top = state.Head;
  state.Bottom = state.Head;
  for (std::size_t row = 1; row < kWindowRows && state.Bottom != state.Tail; ++row) {
    state.Bottom = state.Lines[state.Bottom].Next;
  }
}

void OpenWindow(Pc& pc, const ViewerState& state) {
  ScrollWindowUp(pc, 26, 8, 0, 0, 79, 43);
  Load8x8Font(pc);
  SetCursorShape(pc, 7, 0);
  UncrunchScreen(pc, ViewerScreen);
  BlankWindow(pc);
  DrawPage(pc, state);
}

void DrawPage(Pc& pc, const ViewerState& state) {
  if (state.Top == kNoLine) return;
  int row = kWindowTopRow;
  for (LineLink line = state.Top;; line = state.Lines[line].Next) {
    WriteTextAt(pc, 0, row++, state.Lines.Text(line));
    if (line == state.Bottom) break;
  }
}

void LineDown(Pc& pc, ViewerState& state) {
  if (state.Bottom == state.Tail) return;
  state.Bottom = state.Lines[state.Bottom].Next;
  ScrollWindowUp(pc, 1, kWindowAttribute, 0, kWindowTopRow, 79, kWindowBottomRow);
  WriteTextAt(pc, 0, kWindowBottomRow, state.Lines.Text(state.Bottom));
  state.Top = state.Lines[state.Top].Next;
}

void LineUp(Pc& pc, ViewerState& state) {
  if (state.Top == state.Head) return;
  state.Top = state.Lines[state.Top].Prev;
  ScrollWindowDown(pc, 1, kWindowAttribute, 0, kWindowTopRow, 79, kWindowBottomRow);
  WriteTextAt(pc, 0, kWindowTopRow, state.Lines.Text(state.Top));
  state.Bottom = state.Lines[state.Bottom].Prev;
}

// Once a run of single steps has moved the window by a whole window's height or more,
// every row has been scrolled in blank and written once more, so the window shows the
// final page on blanks in attribute 8 whatever it showed before: draw just that. A
// link is a line's place in the file, so the final page is found without a walk.
void LineDownTimes(Pc& pc, ViewerState& state, std::size_t count) {
  const std::size_t moves = std::min<std::size_t>(count, state.Tail - state.Bottom);
  if (moves < kWindowRows) {
    for (std::size_t i = 0; i < moves; ++i) LineDown(pc, state);
    return;
  }
  state.Top = static_cast<LineLink>(state.Top + moves);
  state.Bottom = static_cast<LineLink>(state.Bottom + moves);
  BlankWindow(pc);
  DrawPage(pc, state);
}

void LineUpTimes(Pc& pc, ViewerState& state, std::size_t count) {
  const std::size_t moves = std::min<std::size_t>(count, state.Top - state.Head);
  if (moves < kWindowRows) {
    for (std::size_t i = 0; i < moves; ++i) LineUp(pc, state);
    return;
  }
  state.Top = static_cast<LineLink>(state.Top - moves);
  state.Bottom = static_cast<LineLink>(state.Bottom - moves);
  BlankWindow(pc);
  DrawPage(pc, state);
}

bool ActOnKey(Pc& pc, ViewerState& state, std::uint8_t scanCode) {
  switch (scanCode) {
    case kScanDown:
      LineDown(pc, state);
      break;
    case kScanUp:
      LineUp(pc, state);
      break;
    case kScanPgDn:
      LineDownTimes(pc, state, kPageLines);
      break;
    case kScanPgUp:
      LineUpTimes(pc, state, kPageLines);
      break;
    case kScanHome:  // LineUp until Top is Head
      LineUpTimes(pc, state, state.Top - state.Head);
      break;
    case kScanEnd:  // LineDown until Bottom is Tail
      LineDownTimes(pc, state, state.Tail - state.Bottom);
      break;
    case kScanEsc:
      return false;
    default:
      break;
  }
  return true;
}

void ViewDocument(Pc& pc, const std::string& fileName) {
  const std::string name = KeepFirst(fileName, kFileNameCapacity);
  if (!FileExists(name)) {
    // The screen stays as the menu left it; the reason goes to standard error only.
    throw ProgramExit{1, "appgen: document \"" + name + "\" is missing or cannot be read"};
  }
  ViewerState state;
  LoadLines(state, name);
  OpenWindow(pc, state);
  while (ActOnKey(pc, state, ReadScanCode(pc))) {
  }
  SetVideoMode(pc, 0x03);
  SetCursorPosition(pc, 0, 23, 0);
  state.Lines.Release();
}

}  // namespace appgen
