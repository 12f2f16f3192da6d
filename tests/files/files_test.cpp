#include "files/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace appgen {
namespace {

class Files : public ::testing::Test {
 protected:
  Files() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~Files() override { std::filesystem::current_path(previous_); }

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
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("plain/inside", "Test"); }), 3);
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("folder", "Test"); }), 5);
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("", "Test"); }), 2);
  EXPECT_EQ(ErrorOf([] { OpenRecordFile("plain", "Test"); }), 0);
}

// A FIFO would hang a plain open until a writer came; a device never ends. Neither is a
// data file. An alarm turns a hang into a failure.
TEST_F(Files, OnlyRegularFilesOpenAndNoOpenWaits) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("folder");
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
  EXPECT_EQ(::fcntl(file.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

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
    EXPECT_EQ(error.location, "ShowTitlePicture \"gone.pal\"");
  }
}

TEST_F(Files, ReadOnlyDataFilesAreReadNormally) {
  testing::WriteFile("font", std::string(4096, 'c'));
  std::filesystem::permissions("font", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::array<std::uint8_t, 4096> record{};
  EXPECT_EQ(ErrorOf([&] { ReadRecord(OpenRecordFile("font", "Test"), record); }), 0);
  EXPECT_TRUE(CanOpenForReading("font"));
  EXPECT_FALSE(CanOpenForReading("nothing"));
  EXPECT_FALSE(CanOpenForReading(""));
}

TEST_F(Files, TextFileIsReadByteByByteToTheEnd) {
  std::string content;
  for (int i = 0; i < 200'000; ++i) content += static_cast<char>(i % 251);
  testing::WriteFile("doc.txt", content);
  TextFile file = TextFile::Open("doc.txt", "Test");
  std::string read;
  for (int byte = file.NextByte(); byte >= 0; byte = file.NextByte()) read += static_cast<char>(byte);
  EXPECT_EQ(read, content);
}

TEST_F(Files, NewTextFileReplacesAnEarlierOneOnlyWhenClosed) {
  testing::WriteFile("app.123", "earlier\r\n");
  {
    NewTextFile file = NewTextFile::Create("app.123", "Test");
    file.WriteLine("first");
    EXPECT_EQ(testing::ReadFile("app.123"), "earlier\r\n");
    file.WriteLine("second");
    file.Close();
  }
  EXPECT_EQ(testing::ReadFile("app.123"), "first\r\nsecond\r\n");
  // Nothing else is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1);
}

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
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limit = previous;
  limit.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &limit);
  const int code = ErrorOf([] {
    NewTextFile file = NewTextFile::Create("app.123", "Test");
    file.WriteLine(std::string(100, 'z'));
    file.Close();
  });
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(testing::ReadFile("app.123"), "earlier\r\n");
}

TEST_F(Files, ANameTakenByAFolderCannotBeReplaced) {
  std::filesystem::create_directory("app.123");
  EXPECT_EQ(ErrorOf([] {
              NewTextFile file = NewTextFile::Create("app.123", "Test");
              file.WriteLine("x");
              file.Close();
            }),
            5);
  EXPECT_TRUE(std::filesystem::is_directory("app.123"));
}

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
