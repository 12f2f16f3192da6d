// The whole program run through the script front-end in a temporary folder.

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace appgen {
namespace {

// Each screen row takes 160 bytes: 80 cells of a character byte followed by an attribute byte. So
// a 25-row .bin snapshot is 4000 bytes, which SnapshotsComeInThreeForms checks.
constexpr int kRowBytes = 160;

// Gives 1-based column and row access to the raw bytes of a .bin snapshot. Cell (20, 14) starts at
// byte 13 * 160 + 19 * 2 = 2118, and its attribute is byte 2119.
struct Cells {
  std::string bytes;
  char Char(int column, int row) const { return bytes[static_cast<std::size_t>((row - 1) * kRowBytes + (column - 1) * 2)]; }
  unsigned Attr(int column, int row) const {
    return static_cast<unsigned char>(bytes[static_cast<std::size_t>((row - 1) * kRowBytes + (column - 1) * 2 + 1)]);
  }
  // Reads count characters left to right along one row with operator[], so the whole span must lie
  // inside the 4000 snapshot bytes.
  std::string Text(int column, int row, int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) text += Char(column + i, row);
    return text;
  }
};

// Each menu entry is padded to exactly 40 characters, so a match covers columns 20 to 59, the same
// span ExpectRotation compares.
const std::string kItems[3] = {"          Fill Out Application          ",
                               "       View Rules and Regulations       ",
                               "           View Message Bases           "};

// The heading is 40 characters long, matching the 40 cells read from column 21 of row 14 on the
// exit screen.
constexpr const char* kExitHeading = "Call The Following Boards For More Info:";

class Program : public ::testing::Test {
 protected:
  // folder is a member, so it exists before this body runs, and the data files land in the folder
  // each test's run starts in.
  Program() { testing::CopyDataFiles(folder.path()); }
  Cells Snap(const std::string& name) const { return Cells{testing::ReadFile(folder / name)}; }

  // The menu rows for a rotation: top, middle (highlighted), bottom item numbers.
  void ExpectRotation(const Cells& cells, int top, int middle, int bottom) const {
    // Item numbers are 1-based, so item 3 is kItems[2]; rows 14, 15 and 16 hold the top, middle
    // and bottom entries.
    EXPECT_EQ(cells.Text(20, 14, 40), kItems[top - 1]);
    EXPECT_EQ(cells.Text(20, 15, 40), kItems[middle - 1]);
    EXPECT_EQ(cells.Text(20, 16, 40), kItems[bottom - 1]);
    // Every one of the 40 cells must carry its row's attribute, with the middle row's differing
    // from the rows around it; streaming the column makes a failure name the cell.
    for (int column = 20; column < 60; ++column) {
      EXPECT_EQ(cells.Attr(column, 14), 0x0Fu) << column;
      EXPECT_EQ(cells.Attr(column, 15), 0x7Fu) << column;
      EXPECT_EQ(cells.Attr(column, 16), 0x0Fu) << column;
    }
  }

  testing::TempFolder folder;
};

TEST_F(Program, MenuTurnsWithArrowsAndKeypadAndIgnoresOtherKeys) {
  // The title picture is ended by the first Space, and the last Space ends the program after the
  // exit screen, so the run exits with 0.
  const auto run = testing::RunAppgen(folder.path(), R"(
key Space        # ends the title picture
snap start.bin
key Down
snap down1.bin
key Down Down
wait 10
snap down3.bin
key Up
snap up.bin
key KP2
snap kp2.bin
key KP8
snap kp8.bin
key Ctrl+M a F1 Tab Home PgDn Left
wait 10
snap others.bin
key Esc
wait 50
snap exit.bin
key Space
)");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  ExpectRotation(Snap("start.bin"), 1, 2, 3);
  // One Down turns 1,2,3 into 2,3,1; two more Downs complete the turn back to 1,2,3. Up turns it
  // to 3,1,2, KP2 turns like Down and KP8 like Up. None of the keys on the 'others' line moves it.
  ExpectRotation(Snap("down1.bin"), 2, 3, 1);
  ExpectRotation(Snap("down3.bin"), 1, 2, 3);
  ExpectRotation(Snap("up.bin"), 3, 1, 2);
  ExpectRotation(Snap("kp2.bin"), 1, 2, 3);
  ExpectRotation(Snap("kp8.bin"), 3, 1, 2);
  ExpectRotation(Snap("others.bin"), 3, 1, 2);
  // The exit screen: its heading, and the menu gone.
  EXPECT_EQ(Snap("exit.bin").Text(21, 14, 40), kExitHeading);
}

TEST_F(Program, EscAsTheVeryFirstKeyDoesNothing) {
  // The first Esc straight after the title leaves the menu as it was, so a second Esc is needed to
  // reach the exit screen.
  const auto run = testing::RunAppgen(folder.path(), R"(
key Space
key Esc
wait 10
snap after-first-esc.bin
key Esc
wait 50
snap exit.bin
key Space
)");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  ExpectRotation(Snap("after-first-esc.bin"), 1, 2, 3);
  EXPECT_EQ(Snap("exit.bin").Text(21, 14, 40), kExitHeading);
}

TEST_F(Program, OneEscIsEnoughAfterAnyOtherKey) {
  // The key 'a' does not turn the menu, yet after it a single Esc is enough to reach the exit
  // screen.
  const auto run = testing::RunAppgen(folder.path(), R"(
key Space
key a
key Esc
wait 50
snap exit.bin
key Space
)");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Snap("exit.bin").Text(21, 14, 40), kExitHeading);
}

TEST_F(Program, ScriptThatRunsOutWhileTheProgramWaitsEndsWith124) {
  // The script ends after Down while the program still waits for keys. The run then stops with 124
  // and an error containing "ran out".
  const auto run = testing::RunAppgen(folder.path(), "key Space\nkey Down\n");
  EXPECT_EQ(run.exitCode, 124);
  EXPECT_NE(run.errors.find("ran out"), std::string::npos) << run.errors;
}

TEST_F(Program, BadScriptsStopBeforeTheProgramStartsNamingTheLine) {
  const struct {
    std::string script;
    const char* message;
  } cases[] = {
      {"key Space\nkey Enterr\n", ":2: unknown key name 'Enterr'"},
      {"# comment\n\njump 3\n", ":3: unknown step 'jump'"},
      {"wait -5\n", ":1: 'wait' takes milliseconds"},
      {"snap ../outside.png\n", ":1: snapshot '../outside.png' must stay inside this folder"},
      {"snap /tmp/x.png\n", ":1: snapshot '/tmp/x.png' must stay inside this folder"},
      {"snap shot.gif\n", ":1: snapshot 'shot.gif' must end in .txt, .bin or .png"},
      {"text \xE2\x82\xAC\n", ":1: '\xE2\x82\xAC' has no key on a PC"},
      // Script text is quoted with its control characters escaped, never sent raw to the
      // terminal the run was started from.
      {"key Space \x1b]0;pwned\x07\n", ":1: unknown key name '\\x1b]0;pwned\\x07'"},
      {"jump\xC2\x9B" "2J\n", ":1: unknown step 'jump\\x9b2J'"},
      {"text \xC2\x9B\n", ":1: '\\x9b' has no key on a PC"},
      // A NUL would end the name before the extension that was checked.
      {std::string("snap shot\0.txt\n", 15), ":1: snapshot 'shot\\x00.txt' must not hold control"},
  };
  for (const auto& c : cases) {
    const auto run = testing::RunAppgen(folder.path(), c.script);
    // A refused script ends with exit code 2, and its message names the script line as ":N:".
    EXPECT_EQ(run.exitCode, 2) << c.script;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // Bytes of 0x80 and above pass this check; only bytes below 0x20 other than newline, and 0x7F,
    // fail it.
    for (const char byte : run.errors) {
      const auto code = static_cast<unsigned char>(byte);
      EXPECT_TRUE(code == '\n' || (code >= 0x20 && code != 0x7F)) << run.errors;
    }
  }
  // Nothing was written into the folder by the failed runs beyond the data files.
  EXPECT_FALSE(std::filesystem::exists(folder / "shot.gif"));
  // "shot" is the file a name cut at its NUL would have created.
  EXPECT_FALSE(std::filesystem::exists(folder / "shot"));
}

TEST_F(Program, AKeyScriptThatIsAFolderOrEndlessIsAnError) {
  // A real folder, so the first case names a path that exists but is not a file; /dev/zero never
  // ends, and the 16 MiB limit is what stops reading it.
  std::filesystem::create_directory(folder / "steps");
  const struct {
    std::string file;
    const char* message;
  } cases[] = {
      {(folder / "steps").string(), "it is a folder"},
      {"/dev/zero", "/dev/zero is longer than 16 MiB"},
  };
  for (const auto& c : cases) {
    const auto run = testing::RunAppgenWith(folder.path(), {"--script", c.file});
    EXPECT_EQ(run.exitCode, 2) << c.file;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
}

// A snapshot stays in the run's folder once links are resolved, and replaces nothing
// but a file the same run wrote: a name that exists is a mistake in the script.
TEST_F(Program, SnapshotsNeitherLeaveTheFolderNorReplaceOtherFiles) {
  // out is a folder link and link.txt a link to a not-yet-existing file in a second temporary
  // folder. Writing through either would put a file there, but that folder must stay empty.
  testing::TempFolder elsewhere;
  std::filesystem::create_directory_symlink(elsewhere.path(), folder / "out");
  std::filesystem::create_symlink(elsewhere / "victim.txt", folder / "link.txt");
  // pal.bin links to an existing data file, so writing it would change corvo.pal, which is
  // compared afterwards.
  std::filesystem::create_symlink(folder / "corvo.pal", folder / "pal.bin");
  testing::WriteFile(folder / "456-7890.txt", "an application\r\n");
  const std::string rules = testing::ReadFile(folder / "corvo.txt");
  const std::string palette = testing::ReadFile(folder / "corvo.pal");
  testing::WriteFile(folder / "photo.png", "\x89PNG\r\n\x1a\nsomeone's photo");
  testing::WriteFile(folder / "x.bin", std::string(4000, 'x'));
  const struct {
    const char* name;
    int code;
  } cases[] = {{"out/x.txt", 125},   {"link.txt", 2}, {"pal.bin", 2},  {"corvo.txt", 2},
               {"456-7890.txt", 2}, {"photo.png", 2}, {"x.bin", 2}};
  for (const auto& c : cases) {
    // The out/ case is only checked for its exit code of 125. The others must fail with 2 and a
    // single-line message, including link.txt, whose link target does not exist.
    const auto run = testing::RunAppgen(folder.path(), std::string("key Space\nsnap ") + c.name + "\n");
    EXPECT_EQ(run.exitCode, c.code) << c.name << ": " << run.errors;
    if (c.code == 2) {
      EXPECT_NE(run.errors.find("exists: a snapshot never replaces a file it did not write"), std::string::npos)
          << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
  }
  // Every file each case named is compared byte for byte with what it held before the runs.
  EXPECT_EQ(testing::ReadFile(folder / "photo.png"), "\x89PNG\r\n\x1a\nsomeone's photo");
  EXPECT_EQ(testing::ReadFile(folder / "x.bin"), std::string(4000, 'x'));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_EQ(testing::ReadFile(folder / "corvo.txt"), rules);
  EXPECT_EQ(testing::ReadFile(folder / "corvo.pal"), palette);
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.txt"), "an application\r\n");
  // A snapshot of the same run is written again; the next run's script is refused.
  const std::string again = "key Space\nsnap again.txt\nsnap again.bin\nsnap again.png\nkey Down\nsnap again.txt\n";
  EXPECT_EQ(testing::RunAppgen(folder.path(), again).exitCode, 124);
  const std::string first = testing::ReadFile(folder / "again.txt");
  EXPECT_NE(first.find("View Message Bases"), std::string::npos);
  // In a second run again.txt already exists from the earlier run, so the script is refused with 2
  // and the file keeps its content.
  const auto next = testing::RunAppgen(folder.path(), again);
  EXPECT_EQ(next.exitCode, 2) << next.errors;
  EXPECT_EQ(testing::ReadFile(folder / "again.txt"), first);
}

TEST_F(Program, SnapshotsComeInThreeForms) {
  // Two Escs are needed because an Esc as the very first key after the title does nothing.
  const auto run = testing::RunAppgen(folder.path(), R"(
key Space
snap menu.txt
snap menu.bin
snap menu.png
key Esc Esc
wait 20
key Space
)");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const std::string text = testing::ReadFile(folder / "menu.txt");
  EXPECT_NE(text.find("View Rules and Regulations"), std::string::npos);
  // The text form has one newline per screen row, 25 in all; the binary form is the 25 rows of 160
  // bytes.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_EQ(testing::ReadFile(folder / "menu.bin").size(), 4000u);
  const std::string png = testing::ReadFile(folder / "menu.png");
  // Asserting the size first keeps substr(1, 3) inside the file; bytes 1 to 3 of a PNG signature
  // spell "PNG".
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace appgen
