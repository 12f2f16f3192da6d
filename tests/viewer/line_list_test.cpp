// Reading a document into the line list: where lines end, what they keep, and what the
// list costs.

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "files/files.h"
#include "testing/testing.h"
#include "viewer/viewer_steps.h"

namespace appgen {
namespace {

using namespace std::string_literals;

// The lines from Head to Tail along Next, checking the Prev links on the way back.
std::vector<std::string> Lines(const ViewerState& state) {
  // The code walks forward and checks that the line without a Next is Tail, then walks back along
  // Prev from Tail. The reversed backward list must equal the forward one, which catches a broken
  // Prev link or a Tail that is not the last line.
  std::vector<std::string> forward;
  for (LineLink line = state.Head; line != kNoLine; line = state.Lines[line].Next) {
    forward.emplace_back(state.Lines.Text(line));
    if (state.Lines[line].Next == kNoLine) {
      EXPECT_EQ(line, state.Tail);
    }
  }
  std::vector<std::string> backward;
  for (LineLink line = state.Tail; line != kNoLine; line = state.Lines[line].Prev) {
    backward.emplace_back(state.Lines.Text(line));
  }
  EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), forward);
  return forward;
}

// Each call overwrites the same doc.txt, so the cases run one after another, each with a fresh
// ViewerState.
std::vector<std::string> Load(const testing::TempFolder& folder, const std::string& bytes) {
  testing::WriteFile(folder / "doc.txt", bytes);
  ViewerState state;
  LoadLines(state, (folder / "doc.txt").string());
  return Lines(state);
}

// CR ends a line and swallows one LF right after it. An LF anywhere else is an ordinary character.
// Ctrl+Z ends the document, even mid-line. A line keeps only its first 80 bytes, yet a CR or
// Ctrl+Z in the dropped rest still takes effect. A final line end adds no empty line.
TEST(LoadLines, FollowsTheLineRules) {
  const std::string x80(80, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {}},
      {"last line without CR", "abc", {"abc"}},
      {"final CR LF adds no line", "abc\r\n", {"abc"}},
      {"blank last line", "abc\r\n\r\n", {"abc", ""}},
      {"CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"two CRs, an empty line", "a\r\rb", {"a", "", "b"}},
      {"only one LF is part of the end", "a\r\n\nb", {"a", "\nb"}},
      {"lone LFs are characters", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"LF before CR is a character", "a\n\rb", {"a\n", "b"}},
      {"only line feeds", "\n\n\n", {"\n\n\n"}},
      {"just CR LF", "\r\n", {""}},
      {"Ctrl+Z ends the document", "a\x1A"s + "b\r\nc\r\n", {"a"}},
      {"Ctrl+Z after a line end", "a\r\n\x1A\r\nb", {"a"}},
      {"Ctrl+Z first",
       "\x1A"
       "abc",
       {}},
      {"Ctrl+Z right after CR", "a\r\x1A\nb", {"a"}},
      {"NUL and ESC are characters", "a\0b\x1B[1m\r\n"s, {"a\0b\x1B[1m"s}},
      {"80 characters kept whole", x80 + "\r\nnext", {x80, "next"}},
      {"120 characters keep their first 80",
       x80 + std::string(40, 'y') + "\r\nnext",
       {x80, "next"}},
      {"CR in the cut-off rest still ends the line", x80 + "yy\ryy\r\n", {x80, "yy"}},
      {"LF in the cut-off rest is cut off too", x80 + "\n\nz\r\n", {x80}},
      {"Ctrl+Z in the cut-off rest ends the document", x80 + "y\x1Az\r\n", {x80}},
      {"LF-only document keeps 80 bytes", std::string(500, '\n'), {std::string(80, '\n')}},
      {"every byte value but CR and Ctrl+Z",
       [] {
         // The 254 bytes other than CR and Ctrl+Z form one line with no end. Only its first 80
         // bytes stay, which are bytes 0 through 81 less 0x0D and 0x1A, as the second lambda
         // builds them.
         std::string all;
         for (int b = 0; b < 256; ++b) {
           if (b != 0x0D && b != 0x1A) all += static_cast<char>(b);
         }
         return all;
       }(),
       {[] {
         std::string first;
         for (int b = 0; first.size() < 80; ++b) {
           if (b != 0x0D && b != 0x1A) first += static_cast<char>(b);
         }
         return first;
       }()}},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    EXPECT_EQ(Load(folder, c.bytes), c.lines) << c.what;
  }
}

TEST(LoadLines, ReadsAcrossTheReadBuffer) {
  // The file is read in 64 KiB blocks; put a CR LF and a 10,000-character line
  // across the block edges.
  std::string bytes(65535, 'a');
  // The first 65,535 bytes are 'a', so the CR is byte 65,535 and its LF is byte 65,536, on either
  // side of the first 64 KiB edge. The 10,000 c's are cut to 80.
  bytes += "\r\nb\r\n" + std::string(10000, 'c') + "\r\nd";
  testing::TempFolder folder;
  EXPECT_EQ(Load(folder, bytes),
            (std::vector<std::string>{std::string(80, 'a'), "b", std::string(80, 'c'), "d"}));
}

TEST(LoadLines, PutsTheWindowAtTheTop) {
  testing::TempFolder folder;
  // Lines read "line N" with CR LF endings, so each text gives its own line number.
  const auto doc = [&](int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\r\n";
    testing::WriteFile(folder / "doc.txt", text);
    ViewerState state;
    LoadLines(state, (folder / "doc.txt").string());
    return state;
  };
  const ViewerState empty = doc(0);
  EXPECT_EQ(empty.Head, kNoLine);
  EXPECT_EQ(empty.Tail, kNoLine);
  EXPECT_EQ(empty.Top, kNoLine);
  EXPECT_EQ(empty.Bottom, kNoLine);
  // The window holds 29 rows, so Bottom is line min(lines, 29): 28 fills it partly, 29 exactly,
  // and 30 and 100 run past it.
  for (int lines : {1, 28, 29, 30, 100}) {
    const ViewerState state = doc(lines);
    EXPECT_EQ(state.Top, state.Head) << lines;
    EXPECT_EQ(state.Lines.Text(state.Top), "line 1") << lines;
    const int bottom = std::min(lines, 29);
    EXPECT_EQ(state.Lines.Text(state.Bottom), "line " + std::to_string(bottom)) << lines;
    EXPECT_EQ(state.Lines.Text(state.Tail), "line " + std::to_string(lines)) << lines;
  }
}

TEST(LoadLines, FailuresBecomeRunTimeErrorsNamingTheViewer) {
  testing::TempFolder folder;
  // A folder given as the document has to fail with a code other than that of a missing file; the
  // cases expect 2 and 5.
  std::filesystem::create_directory(folder / "folder.txt");
  const struct {
    std::string name;
    int code;
  } cases[] = {
      {(folder / "gone.txt").string(), 2},  // vanished after the existence test
      {(folder / "folder.txt").string(), 5},
  };
  for (const auto& c : cases) {
    ViewerState state;
    try {
      LoadLines(state, c.name);
      // This is reached only when LoadLines did not throw.
      ADD_FAILURE() << c.name << " loaded";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.code, c.code) << c.name;
      EXPECT_NE(error.location.find("ViewDocument"), std::string::npos) << error.location;
    }
  }
}

TEST(LoadLines, ListOfSixtyCharacterLinesStaysWithinThreeTimesTheFile) {
  std::string bytes;
  // 20,000 lines of 60 letters plus CR LF make a file of 1,240,000 bytes, so each limit below is
  // 3,720,000.
  for (int i = 0; i < 20000; ++i)
    bytes += std::string(60, static_cast<char>('A' + i % 26)) + "\r\n";
  testing::TempFolder folder;
  testing::WriteFile(folder / "doc.txt", bytes);
  // Small blocks come from the heap's arena, big ones are mapped on their own.
  const auto heapInUse = [] {
    const auto info = mallinfo2();
    // uordblks counts arena bytes in use and hblkhd counts mapped blocks; together they give the
    // heap in use.
    return info.uordblks + info.hblkhd;
  };
  const std::size_t heapBefore = heapInUse();
  ViewerState state;
  LoadLines(state, (folder / "doc.txt").string());
  const std::size_t heapAfter = heapInUse();
  ASSERT_EQ(state.Lines.Count(), 20000u);
  EXPECT_LE(state.Lines.Bytes(), 3 * bytes.size());
  // An allocator that leaves mallinfo2 at zero shows no growth, so the heap checks are skipped
  // rather than failed; the Bytes check above has already run.
  if (heapAfter == heapBefore) GTEST_SKIP() << "this allocator does not report its heap";
  // What the heap really gave the list, not what the list says it holds.
  EXPECT_LE(heapAfter - heapBefore, 3 * bytes.size());
  // The heap must grow by at least what the list reports, so Bytes cannot understate the list's
  // real cost.
  EXPECT_GE(heapAfter - heapBefore, state.Lines.Bytes());
}

TEST(LoadLines, EveryLineOfALongDocumentKeepsItsOwnText) {
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    expected.emplace_back(static_cast<std::size_t>(i % 81), static_cast<char>('a' + i % 26));
    bytes += expected.back() + (i % 3 == 0 ? "\r" : "\r\n");
  }
  testing::TempFolder folder;
  EXPECT_EQ(Load(folder, bytes), expected);
}

// Short lines cost little more than their bytes: the list of a file of nothing but line
// ends is no bigger than the file (give or take a quarter), however they end.
TEST(LoadLines, ListOfEmptyOrTinyLinesStaysNearTheFileSize) {
  const struct {
    const char* what;
    std::string line;
  } cases[] = {{"CR", "\r"}, {"CR LF", "\r\n"}, {"one character", "x\r"}};
  constexpr std::size_t kLines = 1'000'000;
  testing::TempFolder folder;
  for (const auto& c : cases) {
    std::string bytes;
    bytes.reserve(kLines * c.line.size());
    for (std::size_t i = 0; i < kLines; ++i) bytes += c.line;
    testing::WriteFile(folder / "doc.txt", bytes);
    // The text is freed before measuring, so its one to two million bytes stay out of the heap
    // figures.
    bytes = {};
    // That is 1,000,000 bytes for CR and 2,000,000 for CR LF or "x\r", so the limits are 1,250,000
    // and 2,500,000.
    const std::size_t fileBytes = kLines * c.line.size();
    const auto info = mallinfo2();
    const std::size_t heapBefore = info.uordblks + info.hblkhd;
    ViewerState state;
    LoadLines(state, (folder / "doc.txt").string());
    const auto after = mallinfo2();
    ASSERT_EQ(state.Lines.Count(), kLines) << c.what;
    EXPECT_LE(state.Lines.Bytes(), fileBytes * 5 / 4) << c.what;
    // The extra 4096 bytes allow for small allocations made around the list.
    EXPECT_LE(after.uordblks + after.hblkhd - heapBefore, fileBytes * 5 / 4 + 4096) << c.what;
    // The links and texts hold across the blocks the starts are kept in.
    EXPECT_EQ(state.Lines.Text(kLines - 1), c.line == "x\r" ? "x" : "") << c.what;
    EXPECT_EQ(state.Lines[kLines - 1].Next, kNoLine);
    EXPECT_EQ(state.Lines[64].Prev, 63u);
  }
}

}  // namespace
}  // namespace appgen
