// Where data files are read from: the current folder first, file by file, then the
// installed copy beside the program; the module alone, and the built program placed in
// an install layout.

#include "files/data_lookup.h"

#include <sys/wait.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

// work/ gets its own own.txt and a folder named folder.txt, while installed/ holds all three
// names; the lookups then run with work/ as the current folder.
TEST(DataLookup, CurrentFolderWinsFileByFileThenTheInstalledCopy) {
  const testing::TempFolder root;
  fs::create_directories(root / "work" / "folder.txt");
  fs::create_directories(root / "installed");
  testing::WriteFile(root / "work" / "own.txt", "own");
  for (const char* name : {"own.txt", "shared.txt", "folder.txt"}) {
    testing::WriteFile(root / "installed" / name, "installed");
  }
  const fs::path installed = root / "installed";
  const testing::InFolder inWork(root / "work");
  struct Case {
    const char* name;
    std::string expected;
  };
  // A name found in neither place comes back bare, so the open that follows reports it; a name
  // with a folder in it is not looked for in the installed copy; an empty name stays empty.
  const Case cases[] = {
      {"own.txt", "own.txt"},
      {"shared.txt", (installed / "shared.txt").string()},
      {"neither.txt", "neither.txt"},             // the open then reports the bare name
      {"folder.txt", "folder.txt"},               // an entry that cannot be read still wins
      {"sub/shared.txt", "sub/shared.txt"},       // a path is taken as it is
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindDataFile(c.name, installed), c.expected) << c.name;
  }
  // With an empty installed path there is nowhere else to look, so the bare name is returned even
  // though no such file is in the current folder.
  EXPECT_EQ(FindDataFile("shared.txt", fs::path()), "shared.txt");
}

struct Ran {
  int exitCode = -1;
  std::string output;  // standard output and error
};

// The command runs through the shell with standard error merged into the pipe; exitCode stays -1
// when popen fails or the child ends without a normal exit, for example when killed by a signal.
Ran Shell(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return ran;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.output.append(buffer, n);
  const int status = ::pclose(pipe);
  ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The program installed under a prefix of its own, started in an empty folder.
class InstalledCopy : public ::testing::Test {
 protected:
  // The built program is copied to prefix/bin and the data files to prefix/share/appgen, the
  // layout in which the program finds its installed data from its own location.
  InstalledCopy() {
    fs::create_directories(prefix_ / "bin");
    fs::create_directories(share_);
    fs::create_directories(work_);
    fs::copy_file(testing::AppgenBinary(), program_);
    testing::CopyDataFiles(share_);
  }

  // root_ is declared first, so it is built before the paths made from it; moving it below them
  // would build them from an unmade folder.
  const testing::TempFolder root_;
  const fs::path prefix_ = root_ / "prefix";
  const fs::path program_ = prefix_ / "bin" / "appgen";
  const fs::path share_ = prefix_ / "share" / "appgen";
  const fs::path work_ = root_ / "work";
};

TEST_F(InstalledCopy, EmptyFolderReadsTheInstalledFilesAndItsOwnFirst) {
  testing::WriteFile(share_ / "bases.txt", "The installed bases\r\n");
  testing::WriteFile(work_ / "corvo.txt", "The folder's own rules\r\n");
  const auto run = testing::RunAppgen(work_, R"(
key Space
key Enter
snap rules.txt
key Esc
key Down
key Enter
snap bases.txt
key Esc
key Esc
wait 50
key Space
)",
                                      program_);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  // Afterwards work_ must hold only corvo.txt and the two snapshots, three entries in all.
  EXPECT_NE(testing::ReadFile(work_ / "rules.txt").find("The folder's own rules"), std::string::npos);
  EXPECT_NE(testing::ReadFile(work_ / "bases.txt").find("The installed bases"), std::string::npos);
  // Nothing was copied into the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_), fs::directory_iterator()), 3);
}

TEST_F(InstalledCopy, FileMissingInBothIsFileNotFound) {
  fs::remove(share_ / "computer.fnt");
  const auto run = testing::RunAppgen(work_, "key Space\n", program_);
  // Exit code 2 is the DOS file-not-found number, and the report gives the bare name because the
  // file is in neither place.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find("Runtime error 2 at LoadFontPair \"computer.fnt\"."), std::string::npos)
      << run.errors;
}

// The font is cut to 100 bytes, so reading a record runs past the end (error 100), and the palette
// is replaced by a folder (error 5). The report must carry the full installed path, since that is
// where the file was found.
TEST_F(InstalledCopy, BadInstalledFileIsReportedWithItsFolder) {
  struct Case {
    const char* name;
    bool asFolder;  // else cut short
    int code;
    const char* where;
  };
  for (const Case& c : {Case{"computer.fnt", false, 100, "LoadFontPair"}, Case{"corvo.pal", true, 5, "ShowTitlePicture"}}) {
    const fs::path file = share_ / c.name;
    const std::string bytes = testing::ReadFile(file);
    fs::remove(file);
    if (c.asFolder) {
      fs::create_directory(file);
    } else {
      testing::WriteFile(file, bytes.substr(0, 100));
    }
    const auto run = testing::RunAppgen(work_, "key Space\n", program_);
    EXPECT_EQ(run.exitCode, c.code) << c.name;
    const std::string report =
        "Runtime error " + std::to_string(c.code) + " at " + c.where + " \"" + file.string() + "\".";
    EXPECT_NE(run.errors.find(report), std::string::npos) << run.errors;
    // The original bytes are written back so that the next case starts from a whole set of data
    // files.
    fs::remove_all(file);
    testing::WriteFile(file, bytes);
  }
}

// --version states the search order, with the share folder worked out from where the program was
// started.
TEST_F(InstalledCopy, VersionNamesTheInstalledFolder) {
  const Ran ran = Shell("cd '" + work_.string() + "' && '" + program_.string() + "' --version");
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_NE(ran.output.find("Data files: the current folder, then " + share_.string() + "\n"), std::string::npos)
      << ran.output;
}

// HOME points into the temporary root so that the ~ in --folder expands there; the program must
// create the missing folders and save its snapshot inside them.
TEST_F(InstalledCopy, FolderOptionMakesTheFolderAndWorksThere) {
  testing::WriteFile(root_ / "script", "key Space\nsnap menu.txt\nkey Esc\nkey Esc\nwait 50\nkey Space\n");
  const std::string start = "cd '" + work_.string() + "' && HOME='" + (root_ / "home").string() + "' '" +
                            program_.string() + "' --script '" + (root_ / "script").string() + "' --folder ";
  const Ran ran = Shell(start + "'~/CorvoNet/sub'");
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_TRUE(fs::exists(root_ / "home" / "CorvoNet" / "sub" / "menu.txt"));

  // A regular file in the middle of the path means the folder cannot be made, which must end with
  // exit code 2 and the "cannot work in" message.
  testing::WriteFile(root_ / "file", "");
  const Ran blocked = Shell(start + "'" + (root_ / "file" / "sub").string() + "'");
  EXPECT_EQ(blocked.exitCode, 2);
  EXPECT_NE(blocked.output.find("appgen: cannot work in"), std::string::npos) << blocked.output;
}

}  // namespace
}  // namespace appgen
