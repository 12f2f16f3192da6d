/*
 * Tests the data-file layer: opening record and text files with DOS-style error numbers, reading
 * fixed-size records and text byte by byte, and saving new text files that take their name only
 * when closed. The fixture makes a fresh temporary folder current for each test, and failures are
 * seen as the code of the RunTimeError thrown. The save tests cover numbered backups, the
 * counted-extension rule past .999, abandoned and failing saves, a folder in the way, and many
 * threads saving one name at once under each pairing of save means.
 */
#include "files/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <barrier>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string_view>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace appgen {
namespace {

class Files : public ::testing::Test {
 protected:
  // The current folder belongs to the whole process, so the constructor saves it and the
  // destructor puts it back; the tests that compare folder listings rely on the temporary folder
  // holding only what they make.
  Files() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~Files() override { std::filesystem::current_path(previous_); }

  // Returns the code of the RunTimeError that action throws, or 0 when it finishes; any other
  // exception passes through.
  static int ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const RunTimeError& error) {
      return error.code;
    }
    return 0;
  }

  testing::TempFolder folder_;
  std::filesystem::path previous_;
};

TEST_F(Files, OpeningFailuresGiveTheirDosNumbers) {
  testing::WriteFile("plain", "x");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("missing.fnt", "Test"); }), 2);
  // Treating a regular file as a folder is ENOTDIR, DOS path-not-found 3; opening a folder is
  // access-denied 5; an empty name counts as not found, 2.
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("plain/inside", "Test"); }), 3);
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("folder", "Test"); }), 5);
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("", "Test"); }), 2);
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("plain", "Test"); }), 0);
}

// A FIFO would hang a plain open until a writer came; a device never ends. Neither is a
// data file. An alarm turns a hang into a failure.
TEST_F(Files, OnlyRegularFilesOpenAndNoOpenWaits) {
  // The FIFO has no writer, so an open that waited would hang; the alarm's SIGALRM, left at its
  // default action, ends the test process instead.
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("folder");
  // The link to /dev/zero checks that a link is followed and the device behind it refused, since
  // reading it would never reach an end.
  std::filesystem::create_symlink("/dev/zero", "device");
  ::alarm(20);
  for (const std::string name : {"fifo", "folder", "device"}) {
    EXPECT_EQ(ErrorOf([&] { OpenRecordFile(name, "Test"); }), 5) << name;
    EXPECT_EQ(ErrorOf([&] { TextFile::Open(name, "Test"); }), 5) << name;
    EXPECT_FALSE(CanOpenForReading(name)) << name;
  }
  ::alarm(0);
  // What does open is read in the normal, waiting way.
  testing::WriteFile("plain", "xy");
  const OpenFile file = OpenRecordFile("plain", "Test");
  // O_NONBLOCK must be clear on the returned descriptor, so reads of a plain file wait for their
  // data.
  EXPECT_EQ(::fcntl(file.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

// A 4096-byte record from a 4095-byte file is one byte short and gives 100; from 4097 bytes it
// fills, and record[4095] is the 4096th byte, 'b'.
TEST_F(Files, ARecordLongerThanTheFileIsReadPastTheEnd) {
  testing::WriteFile("short", std::string(4095, 'a'));
  testing::WriteFile("long", std::string(4097, 'b'));
  std::array<std::uint8_t, 4096> record{};
  EXPECT_EQ(ErrorOf([&] { ReadRecord(OpenRecordFile("short", "Test"), record); }), 100);
  EXPECT_EQ(ErrorOf([&] { ReadRecord(OpenRecordFile("long", "Test"), record); }), 0);
  EXPECT_EQ(record[4095], 'b');
}

TEST_F(Files, TheReportNamesTheOperationAndTheFile) {
  try {
    OpenRecordFile("gone.pal", "ShowTitlePicture");
    FAIL();
  } catch (const RunTimeError& error) {
    // The location is the operation name, a space, and the file name in double quotes, which is
    // what follows "at" in a runtime-error report.
    EXPECT_EQ(error.location, "ShowTitlePicture \"gone.pal\"");
  }
}

TEST_F(Files, ReadOnlyDataFilesAreReadNormally) {
  testing::WriteFile("font", std::string(4096, 'c'));
  // Mode 0440 checks that opening for reading asks for no write access.
  std::filesystem::permissions("font", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::array<std::uint8_t, 4096> record{};
  EXPECT_EQ(ErrorOf([&] { ReadRecord(OpenRecordFile("font", "Test"), record); }), 0);
  EXPECT_TRUE(CanOpenForReading("font"));
  EXPECT_FALSE(CanOpenForReading("nothing"));
  EXPECT_FALSE(CanOpenForReading(""));
}

TEST_F(Files, TextFileIsReadByteByByteToTheEnd) {
  std::string content;
  // Values 0 to 250 cycling over 200,000 bytes include NUL, CR, LF and bytes above 127 and take
  // many reads; NextByte must return each as 0 to 255, because a negative value ends the loop
  // early.
  for (int i = 0; i < 200'000; ++i) content += static_cast<char>(i % 251);
  testing::WriteFile("doc.txt", content);
  TextFile file = TextFile::Open("doc.txt", "Test");
  std::string read;
  for (int byte = file.NextByte(); byte >= 0; byte = file.NextByte()) read += static_cast<char>(byte);
  EXPECT_EQ(read, content);
}

// Everything in the current folder, by name.
std::set<std::string> Entries() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

// app.123 starts read-only with "earlier"; each save moves the file under the name to the next
// free ~N~ backup, so ~1~ holds the first content and ~2~ the second. WriteLine ends each line
// with CR LF.
TEST_F(Files, NewTextFileIsNamedOnlyWhenClosedAndKeepsEarlierOnesAsNumberedBackups) {
  testing::WriteFile("app.123", "earlier\r\n");
  std::filesystem::permissions("app.123", std::filesystem::perms::owner_read);
  for (const std::string line : {"first", "second"}) {
    NewTextFile file = NewTextFile::Create("app.123", "Test");
    file.WriteLine(line);
    // Nothing new in the folder while it is written, not even a temporary.
    EXPECT_EQ(Entries().count("app.123"), 1u);
    EXPECT_EQ(file.Close(NameTaken::KeepEarlier), "app.123");
  }
  EXPECT_EQ(Entries(), (std::set<std::string>{"app.123", "app.123.~1~", "app.123.~2~"}));
  EXPECT_EQ(testing::ReadFile("app.123"), "second\r\n");
  EXPECT_EQ(testing::ReadFile("app.123.~2~"), "first\r\n");
  EXPECT_EQ(testing::ReadFile("app.123.~1~"), "earlier\r\n");
  // The read-only earlier file keeps its mode; the new ones get the normal one.
  struct stat info {};
  ASSERT_EQ(::stat("app.123.~1~", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0400u);
  ASSERT_EQ(::stat("app.123", &info), 0);
  // The umask can only be read by setting it, so it is set to 0 and put straight back; new files
  // should then have 0666 less that mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

// STEM.FROM ... STEM.(TO-1), the extensions as three digits.
std::set<std::string> Counted(const std::string& stem, int from, int to) {
  std::set<std::string> names;
  for (int n = from; n < to; ++n) {
    char extension[16];
    // %03d pads to three digits, so Counted("A", 7, 9) gives A.007 and A.008.
    std::snprintf(extension, sizeof extension, ".%03d", n);
    names.insert(stem + extension);
  }
  return names;
}

// Set union, used to build the lists of taken names.
std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Under CountExtension the file takes the lowest free three-digit extension and fills gaps: with
// .000, .001 and .003 taken it gets .002.
TEST_F(Files, CountingTheExtensionTakesTheFirstFreeName) {
  const struct {
    std::set<std::string> taken;
    const char* expected;
  } cases[] = {
      {{}, "NONUMBER.000"},
      {{"NONUMBER.000"}, "NONUMBER.001"},
      {{"NONUMBER.000", "NONUMBER.001", "NONUMBER.003"}, "NONUMBER.002"},
      // Past NONUMBER.999 the count goes on in the 8.3 form, the number's thousands
      // after a tilde at the end of the name, as DOS shortened long names.
      {Counted("NONUMBER", 0, 1000), "NONUMB~1.000"},
      {Counted("NONUMBER", 0, 1000) + Counted("NONUMB~1", 0, 2), "NONUMB~1.002"},
      {Counted("NONUMBER", 0, 1000) + Counted("NONUMB~1", 0, 1000), "NONUMB~2.000"},
  };
  for (const auto& c : cases) {
    // The folder is emptied between cases, so each one starts from exactly its own taken names.
    for (const auto& name : Entries()) std::filesystem::remove(name);
    for (const auto& name : c.taken) testing::WriteFile(name, "earlier");
    NewTextFile file = NewTextFile::Create("NONUMBER.000", "Test");
    file.WriteLine("new");
    EXPECT_EQ(file.Close(NameTaken::CountExtension), c.expected);
    EXPECT_EQ(testing::ReadFile(c.expected), "new\r\n");
    for (const auto& name : c.taken) EXPECT_EQ(testing::ReadFile(name), "earlier") << name;
  }
}

// Leaving the scope without Close must keep the earlier file as it was and leave no temporary, so
// the folder holds one entry.
TEST_F(Files, AnAbandonedNewTextFileLeavesNothingBehind) {
  testing::WriteFile("app.123", "earlier\r\n");
  {
    NewTextFile file = NewTextFile::Create("app.123", "Test");
    file.WriteLine("half");
  }
  EXPECT_EQ(testing::ReadFile("app.123"), "earlier\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(Files, WriteFailuresAreDiskWriteErrorsAndKeepTheEarlierFile) {
  testing::WriteFile("app.123", "earlier\r\n");
  // A file size limit makes writes fail as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, going past the file-size limit makes write fail with EFBIG instead of
  // killing the process. The 16-byte limit is below the 102 bytes of the line with its CR LF, and
  // the earlier limit is restored before the checks.
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limit = previous;
  limit.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &limit);
  const int code = ErrorOf([] {
    NewTextFile file = NewTextFile::Create("app.123", "Test");
    file.WriteLine(std::string(100, 'z'));
    file.Close(NameTaken::KeepEarlier);
  });
  setrlimit(RLIMIT_FSIZE, &previous);
  // 101 is the DOS disk-write error, from EFBIG, as DosErrorNumber maps it below.
  EXPECT_EQ(code, 101);
  EXPECT_EQ(testing::ReadFile("app.123"), "earlier\r\n");
}

// A folder under the target name makes Close fail with 5, and the folder must still be there.
TEST_F(Files, ANameTakenByAFolderCannotBeReplaced) {
  std::filesystem::create_directory("app.123");
  EXPECT_EQ(ErrorOf([] {
              NewTextFile file = NewTextFile::Create("app.123", "Test");
              file.WriteLine("x");
              file.Close(NameTaken::KeepEarlier);
            }),
            5);
  EXPECT_TRUE(std::filesystem::is_directory("app.123"));
}

// Every pairing of the system's means a save may use, the fallbacks included.
constexpr SaveMeans kAllMeans[] = {{true, true}, {true, false}, {false, true}, {false, false}};

// kAllMeans covers all four pairings of unnamedFiles and renameNoReplace, so the fallback paths
// are run too. This guard sets one pairing for its scope and restores the default SaveMeans{} on
// leaving, so later tests run with the default.
class ResetSaveMeans {
 public:
  explicit ResetSaveMeans(const SaveMeans& means) { UseSaveMeans(means); }
  ~ResetSaveMeans() { UseSaveMeans(SaveMeans{}); }
};

// Many runs saving under one name at the same moment: each ends with its file under the
// name or a numbered backup (NONUMBER counting up), none is lost or replaced, and no
// temporary is left, whichever means the file system has.
TEST_F(Files, SimultaneousSavesOfOneNameAllKeepTheirFiles) {
  // 24 writers in 8 rounds make 192 saves for each name and each pairing of means, so 192 files
  // are expected.
  constexpr int kWriters = 24;
  constexpr int kRounds = 8;
  const struct {
    const char* name;
    NameTaken rule;
  } names[] = {{"456-7890.123", NameTaken::KeepEarlier}, {"NONUMBER.000", NameTaken::CountExtension}};
  for (const SaveMeans& means : kAllMeans) {
    const ResetSaveMeans reset(means);
    for (const auto& name : names) {
      SCOPED_TRACE(std::string(name.name) + " unnamed " + std::to_string(means.unnamedFiles) + " noreplace " +
                   std::to_string(means.renameNoReplace));
      for (const auto& entry : Entries()) std::filesystem::remove(entry);
      std::set<std::string> written;
      std::vector<std::string> failures;
      std::mutex lock;
      for (int round = 0; round < kRounds; ++round) {
        // The barrier lets every writer finish writing before any of them closes, so the Close
        // calls of a round race for the name.
        std::barrier ready(kWriters);
        std::vector<std::thread> writers;
        for (int i = 0; i < kWriters; ++i) {
          writers.emplace_back([&, i] {
            const std::string content = "writer " + std::to_string(round) + "-" + std::to_string(i);
            try {
              NewTextFile file = NewTextFile::Create(name.name, "Test");
              file.WriteLine(content);
              ready.arrive_and_wait();
              file.Close(name.rule);
              // written and failures are shared by the threads and are only touched under the
              // mutex.
              const std::lock_guard guard(lock);
              written.insert(content + "\r\n");
            } catch (const RunTimeError& error) {
              const std::lock_guard guard(lock);
              failures.push_back(std::to_string(error.code) + " " + error.location);
            }
          });
        }
        for (std::thread& writer : writers) writer.join();
      }
      EXPECT_EQ(failures, std::vector<std::string>{});
      std::multiset<std::string> found;
      for (const auto& entry : Entries()) found.insert(testing::ReadFile(entry));
      // Every writer's content is different, so 192 entries holding exactly the written contents
      // show that no file was lost, none was replaced, and no temporary was left.
      EXPECT_EQ(found.size(), static_cast<std::size_t>(kWriters * kRounds)) << "a file lost or a temporary left";
      EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), written);
    }
  }
}

// A save removes nothing of the user's, however much a file looks like a temporary of
// an old save; and a save that is abandoned or fails leaves no temporary of its own.
TEST_F(Files, SavesRemoveNothingButTheirOwnTemporaries) {
  // The user's files are backdated two hours and named like temporaries of earlier saves (a
  // leading dot, a save name, a random-looking suffix), so removing old temporaries by name or age
  // would take them.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  const std::set<std::string> users = {".my.cnf.backup", ".profile.orig12", ".456-7890.123.Ab12Cd",
                                       ".app.123.a1B2c3", ".NONUMBER.000.XyZ789", ".other.123.appgen-save-Qw12Er"};
  for (const SaveMeans& means : kAllMeans) {
    SCOPED_TRACE("unnamed " + std::to_string(means.unnamedFiles) + " noreplace " +
                 std::to_string(means.renameNoReplace));
    const ResetSaveMeans reset(means);
    for (const auto& entry : Entries()) std::filesystem::remove(entry);
    for (const std::string& name : users) {
      testing::WriteFile(name, "the user's");
      std::filesystem::last_write_time(name, old);
    }
    // One completed save, then an abandoned one and one that fails on a folder; none may leave a
    // temporary behind.
    NewTextFile saved = NewTextFile::Create("other.123", "Test");
    saved.WriteLine("x");
    EXPECT_EQ(saved.Close(NameTaken::KeepEarlier), "other.123");
    { NewTextFile abandoned = NewTextFile::Create("other.123", "Test"); }
    std::filesystem::create_directory("taken.123");
    EXPECT_EQ(ErrorOf([] {
                NewTextFile file = NewTextFile::Create("taken.123", "Test");
                file.Close(NameTaken::KeepEarlier);
              }),
              5);
    std::set<std::string> expected = users;
    expected.insert({"other.123", "taken.123"});
    // Only the user's files, the saved file and the folder may remain.
    EXPECT_EQ(Entries(), expected);
    for (const std::string& name : users) EXPECT_EQ(testing::ReadFile(name), "the user's") << name;
  }
}

// The number depends on the action as well as the error: open errors give 2, 3, 4 (too many open
// files) and 5, EIO on read gives 100, and ENOSPC or EFBIG on write give 101.
TEST(DosErrorNumber, MapsSystemErrorsByAction) {
  EXPECT_EQ(DosErrorNumber(ENOENT, FileAction::Open), 2);
  EXPECT_EQ(DosErrorNumber(ENOTDIR, FileAction::Open), 3);
  EXPECT_EQ(DosErrorNumber(EMFILE, FileAction::Open), 4);
  EXPECT_EQ(DosErrorNumber(EACCES, FileAction::Open), 5);
  EXPECT_EQ(DosErrorNumber(EIO, FileAction::Read), 100);
  EXPECT_EQ(DosErrorNumber(ENOSPC, FileAction::Write), 101);
  EXPECT_EQ(DosErrorNumber(EFBIG, FileAction::Write), 101);
}

}  // namespace
}  // namespace appgen
