// The documents' code blocks: every one either run by a test as written (marked
// `<!-- test: NAME -->`, read by the tests with DocumentBlock) or marked as an example
// with the reason (`<!-- example: REASON -->`); comments in configuration blocks on
// their own lines; and the blocks no other test runs, run here.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../netmail/ftn_systems.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr std::array<const char*, 5> kDocuments = {"receive.md", "netmail.md", "inbox.md", "door.md", "web.md"};

struct Block {
  int line = 0;           // the opening fence's
  std::string language;   // after the fence
  std::string marker;     // the line before the fence
  std::string text;
};

std::vector<Block> Blocks(const std::string& document) {
  std::istringstream lines(ReadFile(fs::path(APPGEN_SOURCE_DIR) / "docs" / document));
  std::vector<Block> blocks;
  std::string line;
  std::string previous;
  bool inside = false;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.starts_with("```")) {
      if (!inside) blocks.push_back({number, line.substr(3), previous, ""});
      inside = !inside;
    } else if (inside) {
      blocks.back().text += line + "\n";
    }
    if (!line.empty()) previous = line;
  }
  return blocks;
}

// The name of a test marker, or empty.
std::string TestName(const std::string& marker) {
  const std::string start = "<!-- test: ";
  if (!marker.starts_with(start) || !marker.ends_with(" -->")) return {};
  return marker.substr(start.size(), marker.size() - start.size() - 4);
}

// Every test source's text, to find the blocks it reads.
std::string TestSources() {
  std::string sources;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(APPGEN_SOURCE_DIR) / "tests")) {
    const std::string extension = entry.path().extension().string();
    if (entry.path().string().find("node_modules") != std::string::npos) continue;
    if (extension == ".cpp" || extension == ".h") sources += ReadFile(entry.path());
  }
  return sources;
}

TEST(DocumentBlocks, EveryBlockIsRunByATestOrMarkedAsAnExampleWithTheReason) {
  const std::string sources = TestSources();
  for (const char* document : kDocuments) {
    std::set<std::string> names;
    for (const Block& block : Blocks(document)) {
      SCOPED_TRACE(std::string("docs/") + document + " line " + std::to_string(block.line));
      const std::string name = TestName(block.marker);
      if (name.empty()) {
        EXPECT_TRUE(block.marker.starts_with("<!-- example: ") && block.marker.ends_with(" -->") &&
                    block.marker.size() > std::string("<!-- example:  -->").size())
            << "neither run by a test nor marked as an example with its reason: " << block.marker;
        continue;
      }
      EXPECT_TRUE(names.insert(name).second) << "two blocks marked " << name;
      const std::string read = "DocumentBlock(\"" + std::string(document) + "\", \"" + name + "\")";
      EXPECT_NE(sources.find(read), std::string::npos) << "no test reads the block marked " << name;
    }
  }
}

// A reader of settings takes everything after the key as its value: a comment stands on
// a line of its own.
TEST(DocumentBlocks, CommentsInConfigurationBlocksStandOnTheirOwnLines) {
  for (const char* document : kDocuments) {
    for (const Block& block : Blocks(document)) {
      if (TestName(block.marker).empty() || !block.language.empty()) continue;
      std::istringstream lines(block.text);
      std::string line;
      while (std::getline(lines, line)) {
        const std::size_t hash = line.find('#');
        if (hash == std::string::npos) continue;
        EXPECT_EQ(line.find_first_not_of(" \t"), hash)
            << "docs/" << document << " line " << block.line << ": a comment after a value: " << line;
      }
    }
  }
}

TEST(DocumentBlocks, TheInstalledNetmailCfgIsTheOneTheManualShows) {
  std::istringstream installed(ReadFile(fs::path(APPGEN_SOURCE_DIR) / "data/netmail.cfg"));
  std::string settings;
  for (std::string line; std::getline(installed, line);) {
    if (!line.starts_with("#")) settings += line + "\n";
  }
  EXPECT_EQ(settings, DocumentBlock("netmail.md", "installed netmail.cfg"));
}

// docs/door.md's "Testing a door by hand", run as written with the built appgen as the
// installed one; standard input at its end is a caller who hung up at once.
TEST(DocumentBlocks, TestingADoorByHandRunsTheInstalledProgram) {
  TempFolder folder;
  fs::create_directories(folder / "bin");
  fs::create_directories(folder / "door");
  fs::create_symlink(AppgenBinary(), folder / "bin/appgen");
  CopyDataFiles(folder / "door");
  WriteFile(folder / "door.sh", "cd '" + (folder / "door").string() + "' || exit 2\nexport PATH='" +
                                    (folder / "bin").string() + ":/usr/bin:/bin'\n" +
                                    DocumentBlock("door.md", "door by hand") + "\n");
  const pid_t child = ::fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "r", stdin) || !std::freopen((folder / "door.out").c_str(), "w", stdout) ||
        !std::freopen((folder / "door.out").c_str(), "a", stderr))
      ::_exit(200);
    ::execl("/bin/sh", "sh", (folder / "door.sh").c_str(), static_cast<char*>(nullptr));
    ::_exit(201);
  }
  EXPECT_EQ(Wait(child, std::chrono::seconds(60)), 129) << "a hang-up ends the door with 129";
  const std::string log = ReadFile(folder / "door/appgen-door.log");
  EXPECT_NE(log.find(" node 1 alias Munin 0:00:00 hang-up\n"), std::string::npos) << log;
}

// The folder blocks, as root where the users they name exist (else the test says so):
// each folder made with its owner, group and mode.
TEST(DocumentBlocks, TheFolderBlocksGiveEachFolderItsOwnerAndMode) {
  if (::geteuid() != 0 || !::getpwnam("ftn") || !::getpwnam("www-data"))
    GTEST_SKIP() << "needs root and the users ftn (Debian's binkd) and www-data";
  TempFolder folder;
  const std::vector<std::pair<std::string, std::string>> here = {{"/var/lib/appgen", (folder / "lib").string()},
                                                                 {"/var/log/appgen", (folder / "log").string()},
                                                                 {"/var/spool/ftn", (folder / "spool").string()}};
  struct Expected {
    const char* folder;
    const char* owner;
    const char* group;
    mode_t mode;
  };
  struct Case {
    const char* name;
    std::string block;
    std::vector<Expected> folders;
  };
  const std::vector<Case> cases = {
      {"receive folders",
       DocumentBlock("receive.md", "receive folders"),
       {{"lib/inbox", "www-data", "www-data", 0750}, {"log", "www-data", "www-data", 0750}}},
      {"hub folders",
       DocumentBlock("receive.md", "hub folders"),
       {{"spool/inb-nonsecure", "ftn", "ftn", 0750}, {"spool/bad", "ftn", "ftn", 0750}, {"spool/netmail", "ftn", "www-data", 02770}}},
      {"coordinator folders",
       DocumentBlock("receive.md", "coordinator folders"),
       {{"spool/tmp", "ftn", "ftn", 0750}, {"spool/netmail", "ftn", "ftn", 02770}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / "spool");
    WriteFile(folder / "block.sh", Localized(c.block, here));
    ASSERT_EQ(RunToEnd({"/bin/sh", (folder / "block.sh").string()}, folder / "block.out"), 0) << ReadFile(folder / "block.out");
    for (const Expected& expected : c.folders) {
      struct stat status {};
      ASSERT_EQ(::stat((folder / expected.folder).c_str(), &status), 0) << expected.folder;
      EXPECT_EQ(status.st_uid, ::getpwnam(expected.owner)->pw_uid) << expected.folder;
      EXPECT_EQ(status.st_gid, ::getgrnam(expected.group)->gr_gid) << expected.folder;
      EXPECT_EQ(status.st_mode & 07777, expected.mode) << expected.folder;
    }
  }
}

}  // namespace
}  // namespace appgen
