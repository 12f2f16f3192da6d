// The viewer run end to end through the script front-end: Enter on the main menu opens
// a document written by the test, keys move the window, Esc goes back to the menu.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace appgen {
namespace {

constexpr int kRowBytes = 160;
constexpr int kWindowTop = 18;  // 1-based rows of the window
constexpr int kWindowBottom = 46;
constexpr int kWindowRows = kWindowBottom - kWindowTop + 1;

struct Cells {
  std::string bytes;
  char Char(int column, int row) const {
    return bytes[static_cast<std::size_t>((row - 1) * kRowBytes + (column - 1) * 2)];
  }
  unsigned Attr(int column, int row) const {
    return static_cast<unsigned char>(
        bytes[static_cast<std::size_t>((row - 1) * kRowBytes + (column - 1) * 2 + 1)]);
  }
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += Char(column, row);
    return text;
  }
};

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

std::string NumberedLine(int n) {
  return "Line " + std::to_string(n) + " of the fixture";
}

std::string NumberedDocument(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += NumberedLine(n) + "\r\n";
  return text;
}

const std::string kItems[3] = {"          Fill Out Application          ",
                               "       View Rules and Regulations       ",
                               "           View Message Bases           "};

class Viewer : public ::testing::Test {
 protected:
  Viewer() { testing::CopyDataFiles(folder.path()); }

  void WriteDocument(const std::string& name, const std::string& content) const {
    testing::WriteFile(folder / name, content);
  }

  // Opens the document of menu rotation 1 (corvo.txt) or 2 (bases.txt), runs `body`,
  // leaves with Esc (snapshot menu.bin) and ends the program.
  testing::RunResult View(const std::string& body, int rotation = 1) const {
    std::string script = "key Space\n";
    if (rotation == 2) script += "key Down\n";
    script += "key Enter\n" + body + "key Esc\nsnap menu.bin\nkey Esc\nwait 50\nkey Space\n";
    // A snapshot replaces no file of an earlier run: the last case's go first.
    std::istringstream steps(script);
    for (std::string step; std::getline(steps, step);) {
      if (step.starts_with("snap ")) std::filesystem::remove(folder / step.substr(5));
    }
    return testing::RunAppgen(folder.path(), script);
  }

  Cells Snap(const std::string& name) const {
    Cells cells{testing::ReadFile(folder / name)};
    // The 80x50 screen.
    EXPECT_EQ(cells.bytes.size(), 8000u) << name;
    if (cells.bytes.size() != 8000u) cells.bytes.resize(8000, '\0');
    return cells;
  }

  // The window shows `lines` from its first row on, dark grey on blanks, and nothing
  // below them.
  void ExpectWindow(const std::string& name, const std::vector<std::string>& lines) const {
    const Cells cells = Snap(name);
    for (int row = kWindowTop; row <= kWindowBottom; ++row) {
      const std::size_t i = static_cast<std::size_t>(row - kWindowTop);
      EXPECT_EQ(cells.Row(row), Padded(i < lines.size() ? lines[i] : "")) << name << " row " << row;
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(cells.Attr(column, row), 0x08u) << name << " at " << column << "," << row;
      }
    }
  }

  void ExpectNumberedLines(const std::string& name, int first, int last) const {
    std::vector<std::string> lines;
    for (int n = first; n <= last; ++n) lines.push_back(NumberedLine(n));
    ASSERT_LE(lines.size(), static_cast<std::size_t>(kWindowRows));
    ExpectWindow(name, lines);
  }

  void ExpectMenuRotation(int top, int middle, int bottom) const {
    const std::string bytes = testing::ReadFile(folder / "menu.bin");
    ASSERT_EQ(bytes.size(), 4000u);
    const auto item = [&](int row) {
      std::string text;
      for (int column = 20; column < 60; ++column) {
        text += bytes[static_cast<std::size_t>((row - 1) * kRowBytes + (column - 1) * 2)];
      }
      return text;
    };
    EXPECT_EQ(item(14), kItems[top - 1]);
    EXPECT_EQ(item(15), kItems[middle - 1]);
    EXPECT_EQ(item(16), kItems[bottom - 1]);
  }

  testing::TempFolder folder;
};

TEST_F(Viewer, ShortDocumentIsShownWholeAndOnlyEscDoesAnything) {
  for (int lines : {0, 1, 29}) {
    WriteDocument("corvo.txt", NumberedDocument(lines));
    const auto run = View(R"(
snap first.bin
key Down PgDn End Up PgUp Home F1 a Enter
snap after.bin
)");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ExpectNumberedLines("first.bin", 1, lines);
    EXPECT_EQ(Snap("after.bin").bytes, Snap("first.bin").bytes) << lines << " lines";
    ExpectMenuRotation(1, 2, 3);
  }
}

TEST_F(Viewer, ThirtyOneLinesMoveTwoLinesDownAndNoFurther) {
  WriteDocument("corvo.txt", NumberedDocument(31));
  const auto run = View(R"(
snap top.bin
key Down
snap down1.bin
key Down
snap down2.bin
key Down
snap down3.bin
key Up
snap up.bin
)");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectNumberedLines("top.bin", 1, 29);
  ExpectNumberedLines("down1.bin", 2, 30);
  ExpectNumberedLines("down2.bin", 3, 31);
  ExpectNumberedLines("down3.bin", 3, 31);
  ExpectNumberedLines("up.bin", 2, 30);
  // Only the window moves; the frame around it stays as it was drawn.
  const Cells top = Snap("top.bin");
  const Cells up = Snap("up.bin");
  for (int row : {1, 10, 17, 47, 50}) EXPECT_EQ(up.Row(row), top.Row(row)) << row;
  EXPECT_NE(top.Row(1), std::string(80, ' '));
}

TEST_F(Viewer, HundredLinesPageEndAndHome) {
  WriteDocument("corvo.txt", NumberedDocument(100));
  const auto run = View(R"(
key PgDn
snap pgdn.bin
key End
snap end.bin
key Home
snap home.bin
key PgDn PgDn PgDn
snap pgdn3.bin
key PgUp
snap pgup.bin
key PgUp PgUp
snap pgup3.bin
)");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectNumberedLines("pgdn.bin", 31, 59);
  ExpectNumberedLines("end.bin", 72, 100);
  ExpectNumberedLines("home.bin", 1, 29);
  ExpectNumberedLines("pgdn3.bin", 72, 100);  // the third stops at the last line
  ExpectNumberedLines("pgup.bin", 42, 70);
  ExpectNumberedLines("pgup3.bin", 1, 29);
}

TEST_F(Viewer, LineRulesOnTheScreen) {
  const struct {
    const char* what;
    std::string document;
    std::vector<std::string> window;
  } cases[] = {
      {"a 120-character line shows its first 80",
       "before\r\n" + std::string(80, 'x') + std::string(40, 'y') + "\r\nafter\r\n",
       {"before", std::string(80, 'x'), "after"}},
      {"nothing after Ctrl+Z",
       "shown\r\nalso shown\x1Anever\r\nnever\r\n",
       {"shown", "also shown"}},
      {"line feeds alone make one line",
       "one\ntwo\nthree\n" + std::string(200, '\n'),
       {("one\ntwo\nthree\n" + std::string(80, '\n')).substr(0, 80)}},
      {"an empty file", "", {}},
      {"NUL and ESC bytes as characters",
       std::string("a\0b\x1B[2Jc\r\nnext", 14),
       {std::string("a\0b\x1B[2Jc", 8), "next"}},
  };
  for (const auto& c : cases) {
    WriteDocument("corvo.txt", c.document);
    const auto run = View("snap window.bin\nkey Down End PgDn\nsnap moved.bin\n");
    ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.errors;
    ExpectWindow("window.bin", c.window);
    EXPECT_EQ(Snap("moved.bin").bytes, Snap("window.bin").bytes) << c.what;
  }
}

TEST_F(Viewer, BadInputIsShownNeverACrash) {
  std::mt19937 generator(93);
  std::string binary;
  for (int i = 0; i < 100000; ++i) binary += static_cast<char>(generator() % 256);
  std::string binaryWithoutCtrlZ = binary;
  for (char& c : binaryWithoutCtrlZ) {
    if (c == '\x1A') c = 'Z';
  }
  std::string longLines;
  for (int n = 0; n < 40; ++n)
    longLines += std::string(10000, static_cast<char>('a' + n % 26)) + "\r\n";
  const struct {
    const char* what;
    std::string document;
    std::string lastRow;  // row 46 after End
  } cases[] = {
      {"random bytes", binary, ""},
      {"random bytes without Ctrl+Z", binaryWithoutCtrlZ, ""},
      {"10,000-character lines", longLines, std::string(80, static_cast<char>('a' + 39 % 26))},
      {"only line feeds", std::string(100000, '\n'), ""},
      {"only carriage returns", std::string(100000, '\r'), ""},
  };
  for (const auto& c : cases) {
    WriteDocument("corvo.txt", c.document);
    const auto run = View("snap top.bin\nkey End\nsnap end.bin\nkey PgUp Up Home\nsnap home.bin\n");
    ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.errors;
    EXPECT_EQ(Snap("home.bin").bytes, Snap("top.bin").bytes) << c.what;
    const Cells end = Snap("end.bin");
    if (!c.lastRow.empty()) {
      EXPECT_EQ(end.Row(kWindowBottom), c.lastRow) << c.what;
    }
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(end.Attr(column, kWindowBottom), 0x08u) << c.what;
    }
  }
}

TEST_F(Viewer, EnterOpensTheDocumentOfTheRotationAndEscReturnsToIt) {
  WriteDocument("corvo.txt", "The rules fixture\r\n");
  WriteDocument("bases.txt", "The bases fixture\r\n");
  auto run = View("snap window.bin\n", 1);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectWindow("window.bin", {"The rules fixture"});
  ExpectMenuRotation(1, 2, 3);

  run = View("snap window.bin\n", 2);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectWindow("window.bin", {"The bases fixture"});
  ExpectMenuRotation(2, 3, 1);
}

TEST_F(Viewer, MissingDocumentEndsWithCodeOneWritingNothing) {
  std::filesystem::remove(folder / "corvo.txt");
  std::vector<std::filesystem::path> before;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    before.push_back(entry.path());
  const auto run = View("snap window.bin\n");
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_NE(run.errors.find("corvo.txt"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("Runtime error"), std::string::npos) << run.errors;
  std::vector<std::filesystem::path> after;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    after.push_back(entry.path());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

// As on the PC, where a folder could not be opened as a document: anything but a regular
// file counts as missing. A FIFO must not hang the open, nor a device feed it forever.
TEST_F(Viewer, FolderFifoOrDeviceInPlaceOfTheDocumentCountsAsMissing) {
  const std::array<std::pair<const char*, std::function<void(const std::filesystem::path&)>>, 3>
      cases = {{
          {"folder", [](const auto& path) { std::filesystem::create_directory(path); }},
          {"fifo", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
          {"device", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      }};
  for (const auto& [kind, make] : cases) {
    std::filesystem::remove(folder / "corvo.txt");
    make(folder / "corvo.txt");
    const auto run = View("snap window.bin\n");
    EXPECT_EQ(run.exitCode, 1) << kind << ": " << run.errors;
    EXPECT_NE(run.errors.find("document \"corvo.txt\" is missing"), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "window.bin")) << kind;
  }
}

// Loading holds little more than the list it ends with, whatever the line ends: a
// document of nothing but CRs (one empty line per byte) must not make the program's
// peak memory a multiple of the file, as buffers that double and are copied would.
TEST_F(Viewer, PeakMemoryOfAHugeDocumentOfLineEndsStaysNearItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine change the figures";
#endif
  constexpr std::size_t kFileBytes = 48u << 20;
  WriteDocument("corvo.txt", std::string(kFileBytes, '\r'));
  const auto run = View("key End\nsnap window.bin\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Snap("window.bin").Row(kWindowTop), Padded(""));
  // Each test runs in its own process, so its children are this program run alone.
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  const std::size_t peakBytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  // The list: a byte per line and a start for every 64th; the program itself ~12 MB.
  EXPECT_LE(peakBytes, kFileBytes * 5 / 4 + (16u << 20)) << "peak " << (peakBytes >> 20) << " MiB";
}

}  // namespace
}  // namespace appgen
