// The door in xterm with a TrueType font (DejaVu Sans Mono), whose blocks do not quite
// cover their cells: the door on xterm's pty with --charset utf8, xterm's sixteen colours
// set to the VGA's. At the menu and in the form a screenshot is kept (door-xterm-menu.png,
// door-xterm-form.png beside the test) and every cell that the emulated screen shows in
// one dark colour (a blank, a glyph in its background's colour, a dark full block) must
// be that colour: no line of another colour along its edges. Bright full blocks are left
// out: a BBS terminal takes only the dark eight as backgrounds, so they stay blocks.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/terminal/text/colour.h"
#include "testing/testing.h"
#include "x_session.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Have(const std::string& program) {
  return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

std::string Which(const char* name) {
  const testing::CommandResult found = testing::RunCommand({"/usr/bin/which", name}, 5s);
  const std::string path = found.output.substr(0, found.output.find('\n'));
  return found.exitCode == 0 ? path : std::string();
}

// The dark colour a cell shows all over, as the emulated screen has it; -1 for a cell of
// two colours, a bright one or a blinking one.
int DarkSolidColour(std::uint8_t character, std::uint8_t attribute) {
  if ((attribute & 0x80) != 0) return -1;
  const int fg = attribute & 0x0F;
  const int bg = attribute >> 4 & 0x07;
  if (character == 0x00 || character == 0x20 || character == 0xFF || fg == bg) return bg;
  if (character == 0xDB && fg < 8) return fg;
  return -1;
}

// The cells that should be one dark colour and are not, one a line. A glyph beside the
// cell may reach a pixel into it (antialiased edges), so the cell's first and last column
// of pixels are not looked at where the cell beside them holds one; a line along the
// cell's top or bottom, or beside a cell of one colour, counts.
std::string Hairlines(const testing::Image& shot, const std::string& cells, int cursorColumn,
                      int cursorRow) {
  std::ostringstream out;
  if (shot.width % 80 != 0 || shot.height % 25 != 0 || cells.size() < 80 * 25 * 2)
    return "a screenshot of " + std::to_string(shot.width) + "x" + std::to_string(shot.height) + "\n";
  const int width = shot.width / 80;
  const int height = shot.height / 25;
  const auto solid = [&cells](int column, int row) {
    if (column < 0 || column >= 80) return -2;  // the window's edge
    const auto at = static_cast<std::size_t>((row * 80 + column) * 2);
    return DarkSolidColour(static_cast<std::uint8_t>(cells[at]), static_cast<std::uint8_t>(cells[at + 1]));
  };
  int found = 0;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const int colour = solid(column, row);
      if (colour < 0 || (column == cursorColumn && row == cursorRow)) continue;
      const std::uint32_t want = kVgaColours[static_cast<std::size_t>(colour)];
      const int left = column * width + (solid(column - 1, row) == -1 ? 1 : 0);
      const int right = (column + 1) * width - (solid(column + 1, row) == -1 ? 1 : 0);
      int wrong = 0;
      std::uint32_t seen = want;
      for (int y = row * height; y < (row + 1) * height; ++y) {
        for (int x = left; x < right; ++x) {
          if (shot.At(x, y) != want) {
            ++wrong;
            seen = shot.At(x, y);
          }
        }
      }
      if (wrong > 0 && ++found <= 10) {
        out << "cell " << column << "," << row << ": " << wrong << " pixels of " << std::hex << seen
            << " in " << want << std::dec << "\n";
      }
    }
  }
  if (found > 10) out << "... " << found << " cells in all\n";
  return out.str();
}

// The VGA's sixteen colours as xterm's, in ANSI order.
std::vector<std::string> VgaPalette() {
  std::vector<std::string> resources;
  for (int ansi = 0; ansi < 16; ++ansi) {
    const int vga = kVgaToAnsi[static_cast<std::size_t>(ansi)];  // the same swap both ways
    char colour[32];
    std::snprintf(colour, sizeof colour, "XTerm*color%d: #%06x", ansi,
                  kVgaColours[static_cast<std::size_t>(vga)]);
    resources.push_back("-xrm");
    resources.push_back(colour);
  }
  return resources;
}

TEST(DoorInXterm, NoCellOfOneDarkColourShowsALineOfAnotherAtTheMenuAndTheForm) {
  const std::string xterm = Which("xterm");
  if (!Have(APPGEN_XVFB) || !Have(APPGEN_XDOTOOL) || !Have(APPGEN_IMPORT) || !Have(xterm) ||
      std::system("fc-list | grep -q 'DejaVu Sans Mono'") != 0) {
    GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import, xterm and DejaVu Sans Mono "
                    "(Debian packages xvfb, xdotool, imagemagick, xterm, fonts-dejavu-core)";
  }
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  testing::WriteFile(folder / "door32.sys", "0\n-1\n38400\nRoost BBS\n1\nMunin Raven\nMunin\n100\n60\n1\n1\n");
  // The emulated screens after the same keys, from the script front-end.
  testing::TempFolder expected;
  testing::CopyDataFiles(expected.path());
  const testing::RunResult scripted = testing::RunAppgen(
      expected.path(),
      "wait 3500\nkey Space\nwait 2500\nsnap menu.bin\nkey Down Down Enter\nwait 3000\nsnap form.bin\n");
  ASSERT_EQ(scripted.exitCode, 124) << scripted.errors;

  testing::Xvfb server(1024, 768);
  std::vector<std::string> arguments = {xterm, "-u8", "-b", "0", "-fa", "DejaVu Sans Mono", "-fs", "11",
                                        "-geometry", "80x25+0+0"};
  for (const std::string& resource : VgaPalette()) arguments.push_back(resource);
  const std::string door = "cd " + folder.path().string() + " && exec " APPGEN_BINARY
                           " --door door32.sys --charset utf8";
  for (const char* word : {"-e", "/bin/sh", "-c"}) arguments.push_back(word);
  arguments.push_back(door);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("LANG", "C.UTF-8", 1);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const testing::CommandResult window =
      testing::RunCommand({APPGEN_XDOTOOL, "search", "--sync", "--onlyvisible", "--class", "xterm"}, 20s);
  const std::string id = window.output.substr(0, window.output.find('\n'));
  const auto screenshot = [&](const std::string& name) {
    const fs::path file = fs::path(APPGEN_TEST_OUTPUT_DIR) / name;
    testing::RunCommand({APPGEN_IMPORT, "-window", id, file.string()});
    return testing::DecodePng(testing::ReadFile(file));
  };
  // Screenshots until the cells are right: the menu comes after the title picture's fade
  // out, the form's first question after its slide-in, a second or two each; the limit is
  // for a machine under load. What is still wrong then.
  const auto cellsCome = [&](const std::string& name, const fs::path& cells, int cursorColumn, int cursorRow) {
    const std::string expectedCells = testing::ReadFile(cells);
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::string wrong;
    do {
      try {
        wrong = Hairlines(screenshot(name), expectedCells, cursorColumn, cursorRow);
      } catch (const std::exception& error) {
        wrong = error.what();  // no screenshot to be had yet
      }
    } while (!wrong.empty() && std::chrono::steady_clock::now() < until);
    return wrong;
  };
  if (window.exitCode == 0) {
    testing::RunCommand({APPGEN_XDOTOOL, "windowfocus", "--sync", id});
    // The key may come while the title picture fades in: it waits for the picture.
    testing::RunCommand({APPGEN_XDOTOOL, "key", "space"});
    // The cursor: where the program shows it at the menu and for the first answer.
    EXPECT_EQ(cellsCome("door-xterm-menu.png", expected / "menu.bin", -1, -1), "") << "menu";
    testing::RunCommand({APPGEN_XDOTOOL, "key", "Down", "Down", "Return"});
    EXPECT_EQ(cellsCome("door-xterm-form.png", expected / "form.bin", 0, 3), "") << "form";
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(window.exitCode, 0) << "the xterm never opened";
}

}  // namespace
}  // namespace appgen
