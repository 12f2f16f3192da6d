// The viewer's window in-process: long moves against the single steps they stand for,
// the character-only writes, and the way in and out of a viewing.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/video.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "testing/key_queue_host.h"
#include "testing/testing.h"
#include "viewer/viewer.h"
#include "viewer/viewer_steps.h"

namespace appgen {
namespace {

// Keys are PC keyboard scan codes, the values that ActOnKey and SingleSteps switch on.
constexpr std::uint8_t kEsc = 0x01, kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kEnd = 0x4F,
                       kDown = 0x50, kPgDn = 0x51;

// A PC showing a document in the viewer's window.
struct Viewing {
  // The text mode is set and the lines are loaded before OpenWindow, so the window opens on the
  // loaded document.
  explicit Viewing(const std::string& path) {
    SetVideoMode(pc, 0x03);
    LoadLines(state, path);
    OpenWindow(pc, state);
  }
  testing::KeyQueueHost host;
  // host is declared before pc, so it is constructed first and pc is handed a host that already
  // exists.
  Pc pc{host};
  ViewerState state;
};

// What each key stands for, one LineDown or LineUp at a time.
void SingleSteps(Viewing& v, std::uint8_t key) {
  switch (key) {
    case kDown:
      LineDown(v.pc, v.state);
      break;
    case kUp:
      LineUp(v.pc, v.state);
      break;
    case kPgDn:
      for (int i = 0; i < 30; ++i) LineDown(v.pc, v.state);
      break;
    case kPgUp:
      for (int i = 0; i < 30; ++i) LineUp(v.pc, v.state);
      break;
    case kHome:
      while (v.state.Top != v.state.Head) LineUp(v.pc, v.state);
      break;
    case kEnd:
      while (v.state.Bottom != v.state.Tail) LineDown(v.pc, v.state);
      break;
    default:
      break;
  }
}

std::string Document(int lines, bool fullWidth) {
  std::string text;
  for (int n = 1; n <= lines; ++n) {
    // Short lines of varying length, or 80 characters that differ from line to line,
    // so a row left over from an earlier page shows.
    const std::size_t length = fullWidth ? 80 : static_cast<std::size_t>(n * 37 % 50);
    std::string line = std::to_string(n);
    // Padding starts after the number, so the number counts toward the length. For example, n = 3
    // gives length 111 % 50 = 11, while n = 50 gives length 0 and the line stays "50".
    for (std::size_t i = line.size(); i < length; ++i)
      line += static_cast<char>('a' + (n + i) % 26);
    text += line + "\r\n";
  }
  return text;
}

TEST(Window, LongMovesLeaveTheScreenTheSingleStepsLeave) {
  const std::vector<std::uint8_t> fixed = {kEnd,  kHome, kPgDn, kPgDn, kPgDn, kPgDn, kPgUp, kPgUp,
                                           kDown, kDown, kDown, kEnd,  kUp,   kUp,   kPgUp, kPgUp,
                                           kPgUp, kHome, kPgDn, kUp,   kEnd,  kPgUp, kDown, kHome};
  std::vector<std::uint8_t> random;
  // A fixed seed makes the random key sequence the same on every run, so a failure can be
  // repeated.
  std::mt19937 generator(1994);
  const std::uint8_t keys[] = {kDown, kUp, kPgDn, kPgUp, kHome, kEnd};
  for (int i = 0; i < 150; ++i) random.push_back(keys[generator() % 6]);

  testing::TempFolder folder;
  const auto path = (folder / "doc.txt").string();
  // The counts sit around the 29-line window and its multiples, where page moves reach the ends.
  // They also include an empty document and a single-line one.
  for (int lines : {0, 1, 28, 29, 30, 31, 57, 58, 59, 60, 61, 62, 88, 89, 90, 91, 100, 1000}) {
    for (bool fullWidth : {false, true}) {
      testing::WriteFile(path, Document(lines, fullWidth));
      // std::as_const gives both pointers the type const vector*, which the braced list needs in
      // order to deduce one element type.
      for (const std::vector<std::uint8_t>* keySequence : {&fixed, &std::as_const(random)}) {
        // Each sequence starts from fresh viewings, so both sides begin on the first page.
        Viewing fast(path);
        Viewing slow(path);
        for (std::size_t i = 0; i < keySequence->size(); ++i) {
          const std::uint8_t key = (*keySequence)[i];
          // ActOnKey returns false only for Esc in the shown tests, and these sequences hold no
          // Esc.
          ASSERT_TRUE(ActOnKey(fast.pc, fast.state, key));
          SingleSteps(slow, key);
          const auto fastMemory = fast.pc.adapter.TextMemory();
          const auto slowMemory = slow.pc.adapter.TextMemory();
          // The whole text memory is compared, so a row left over from an earlier page makes the
          // two differ.
          ASSERT_TRUE(std::equal(fastMemory.begin(), fastMemory.end(), slowMemory.begin()))
              << lines << " lines, full width " << fullWidth << ", key " << i << " (scan "
              << int{key} << ")";
          ASSERT_EQ(fast.state.Top, slow.state.Top) << lines << " lines, key " << i;
          ASSERT_EQ(fast.state.Bottom, slow.state.Bottom) << lines << " lines, key " << i;
        }
      }
    }
  }
}

TEST(Window, MovesStopAtTheEnds) {
  testing::TempFolder folder;
  const auto path = (folder / "doc.txt").string();
  testing::WriteFile(path, Document(100, false));
  Viewing v(path);
  // Top and Bottom count from 0, and the lambda turns them into line numbers counted from 1.
  const auto page = [&] {
    return std::pair{v.state.Top + 1, v.state.Bottom + 1};  // line numbers
  };
  ActOnKey(v.pc, v.state, kPgDn);
  EXPECT_EQ(page(), std::pair(31u, 59u));
  ActOnKey(v.pc, v.state, kPgDn);
  EXPECT_EQ(page(), std::pair(61u, 89u));
  ActOnKey(v.pc, v.state, kPgDn);  // 11 lines to go: stops with the last line in row 45
  // The window shows 29 lines, so the last page starts at 100 - 29 + 1 = 72.
  EXPECT_EQ(page(), std::pair(72u, 100u));
  ActOnKey(v.pc, v.state, kDown);
  EXPECT_EQ(page(), std::pair(72u, 100u));
  ActOnKey(v.pc, v.state, kHome);
  EXPECT_EQ(page(), std::pair(1u, 29u));
  ActOnKey(v.pc, v.state, kUp);
  ActOnKey(v.pc, v.state, kPgUp);
  EXPECT_EQ(page(), std::pair(1u, 29u));
  // Esc returns false, which ends the viewing.
  EXPECT_FALSE(ActOnKey(v.pc, v.state, kEsc));
}

TEST(Window, WriteTextAtWritesCharactersOnly) {
  testing::KeyQueueHost host;
  Pc pc(host);
  SetVideoMode(pc, 0x03);
  Load8x8Font(pc);
  // Row 49 is the last row of the 80x50 screen. It is filled with dots in attribute 0x1E so the
  // test can show that writes keep each cell's attribute.
  for (int column = 0; column < 80; ++column) pc.adapter.PutCell(column, 49, '.', 0x1E);
  // The screen holds 80 * 50 cells of two bytes, 8000 bytes in all, so index 8000 is the first
  // byte past the screen.
  const std::uint8_t beyond = pc.adapter.TextMemory()[8000];
  // Nine characters start at column 75, including a NUL and an ESC. Only "ab\0\x1Bc" fits before
  // column 80.
  WriteTextAt(pc, 75, 49,
              std::string("ab\0\x1B"
                          "cdefg",
                          9));
  std::string row;
  for (int column = 70; column < 80; ++column) {
    row += static_cast<char>(pc.adapter.CharAt(column, 49));
    EXPECT_EQ(pc.adapter.AttrAt(column, 49), 0x1E) << column;
  }
  // Past the last cell of the 80x50 screen nothing is written.
  EXPECT_EQ(row, std::string(".....ab\0\x1B"
                             "c",
                             10));
  EXPECT_EQ(pc.adapter.TextMemory()[8000], beyond);
  // The test checks that the saved byte was not already 'd', so the equality above would catch a
  // write of 'd' there.
  EXPECT_NE(beyond, 'd');
}

class ViewDocumentInProcess : public ::testing::Test {
 protected:
  // The working directory moves into the temporary folder so that ViewDocument finds names given
  // relative to it. The destructor body puts the old directory back before the folder member is
  // destroyed.
  ViewDocumentInProcess() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder.path());
  }
  ~ViewDocumentInProcess() override { std::filesystem::current_path(previous_); }

  testing::TempFolder folder;
  testing::KeyQueueHost host;
  Pc pc{host};

 private:
  std::filesystem::path previous_;
};

TEST_F(ViewDocumentInProcess, MissingDocumentEndsWithCodeOneAndLeavesTheScreen) {
  SetVideoMode(pc, 0x03);
  for (int column = 0; column < 80; ++column) pc.adapter.PutCell(column, 3, 'M', 0x4F);
  const std::vector<std::uint8_t> before(pc.adapter.TextMemory().begin(),
                                         pc.adapter.TextMemory().end());
  // A missing name and an empty name must both end the program with code 1.
  for (const std::string name : {"corvo.txt", ""}) {
    try {
      ViewDocument(pc, name);
      ADD_FAILURE() << "'" << name << "' was shown";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 1);
    }
    // A failed viewing leaves the screen as it was, in 80x25 text.
    EXPECT_TRUE(std::ranges::equal(pc.adapter.TextMemory(), before));
    EXPECT_EQ(pc.adapter.Mode(), VideoMode::Text80);
    EXPECT_EQ(pc.adapter.Rows(), 25);
  }
}

TEST_F(ViewDocumentInProcess, KeepsTwelveCharactersOfTheName) {
  // "rules.txt.ab" is the first twelve characters of the name passed below, so the file is opened
  // under that cut name.
  testing::WriteFile(folder / "rules.txt.ab", "the short name\r\n");
  SetVideoMode(pc, 0x03);
  // No keys: the viewing stops in its key loop with the first page on the screen.
  EXPECT_THROW(ViewDocument(pc, "rules.txt.abc-and-more"), testing::OutOfKeys);
  std::string row;
  for (int column = 0; column < 14; ++column)
    row += static_cast<char>(pc.adapter.CharAt(column, 17));
  EXPECT_EQ(row, "the short name");
}

TEST_F(ViewDocumentInProcess, EscLeavesModeThreeWithTheCursorOnRow23) {
  testing::WriteFile(folder / "doc.txt", Document(100, true));
  SetVideoMode(pc, 0x03);
  // After End and PgUp, Esc ends the viewing.
  for (auto key : {keys::kEnd, keys::kPgUp, keys::kEsc}) host.Queue(key);
  ViewDocument(pc, "doc.txt");
  // Every queued key was read.
  EXPECT_EQ(host.Pending(), 0u);
  EXPECT_EQ(pc.adapter.Mode(), VideoMode::Text80);
  EXPECT_EQ(pc.adapter.Rows(), 25);
  EXPECT_EQ(pc.adapter.CursorColumn(), 0);
  EXPECT_EQ(pc.adapter.CursorRow(), 23);
  // The first 4000 bytes are the 80x25 screen. Each byte must be a space or attribute 0x07, which
  // is what a cleared screen holds.
  EXPECT_TRUE(std::ranges::all_of(pc.adapter.TextMemory().first(4000),
                                  [](std::uint8_t b) { return b == 0x20 || b == 0x07; }));
}

}  // namespace
}  // namespace appgen
