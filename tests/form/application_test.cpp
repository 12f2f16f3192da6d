// The application form run end to end through the script front-end, in a temporary
// folder holding the data files.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

using AnswerList = std::array<std::string, 20>;

const AnswerList& kLabels = testing::kFormLabels;

constexpr std::size_t kBbsNumber = 12;  // question 13

// From the title picture to the form: Up turns the menu so that the form is highlighted.
constexpr std::string_view kOpenForm = "key Space\nkey Up\nkey Enter\n";
// Long enough for the next prompt, or the closing message, to finish sliding in.
constexpr std::string_view kSettle = "wait 30000\n";
// A key after the closing message, then Esc leaves the menu and a key ends the marquee.
constexpr std::string_view kLeave = "key Space\nkey Esc\nwait 50\nkey Space\n";

std::string Typed(const std::string& answer) {
  return (answer.empty() ? "" : "text " + answer + "\n") + "key Enter\n";
}

std::string TypedAnswers(const AnswerList& answers, std::size_t from = 0, std::size_t to = 20) {
  std::string script;
  for (std::size_t k = from; k < to; ++k) script += Typed(answers[k]);
  return script;
}

std::string FullRun(const AnswerList& answers) {
  return std::string(kOpenForm) + TypedAnswers(answers) + std::string(kSettle) +
         std::string(kLeave);
}

AnswerList Sample() {
  AnswerList answers;
  for (std::size_t k = 0; k < answers.size(); ++k) answers[k] = "answer " + std::to_string(k + 1);
  answers[kBbsNumber] = "123-456-7890";
  return answers;
}

// The saved application as it must be, byte for byte.
std::string ExpectedFile(const AnswerList& answers) {
  const std::string separator = std::string(77, '\xC4') + "\r\n";
  std::string file = separator;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    file += kLabels[k] + ":  " + answers[k] + "\r\n" + separator;
  }
  return file;
}

// A text screen snapshot (.bin): 80 x 25 cells, character then attribute.
struct Cells {
  std::string bytes;
  std::size_t At(int column, int row) const {
    return static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
  }
  unsigned char Char(int column, int row) const {
    return static_cast<unsigned char>(bytes[At(column, row)]);
  }
  unsigned Attr(int column, int row) const {
    return static_cast<unsigned char>(bytes[At(column, row) + 1]);
  }
  std::string Text(int column, int row, int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(Char(column + i, row));
    return text;
  }
};

// Everything in a folder, as paths relative to it.
std::set<std::string> Contents(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

class Application : public ::testing::Test {
 protected:
  Application() {
    testing::CopyDataFiles(folder.path());
    dataFiles = Contents(folder.path());
  }
  Cells Snap(const std::string& name) const { return Cells{testing::ReadFile(folder / name)}; }
  // The data files plus these.
  std::set<std::string> DataFilesAnd(std::initializer_list<std::string> names) const {
    std::set<std::string> all = dataFiles;
    all.insert(names.begin(), names.end());
    return all;
  }

  testing::TempFolder folder;
  std::set<std::string> dataFiles;
};

TEST_F(Application, AllAnswersEmptySavesNoNumberWithBareLabels) {
  const AnswerList empty{};
  const auto run = testing::RunAppgen(folder.path(), FullRun(empty));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Contents(folder.path()), DataFilesAnd({"NONUMBER.000"}));
  const std::string saved = testing::ReadFile(folder / "NONUMBER.000");
  EXPECT_EQ(saved, ExpectedFile(empty));
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 41);
  // Label 9 with its suffix is 39 characters and whole.
  EXPECT_NE(saved.find("\nSystem you plan to poll for messages:  \r\n"), std::string::npos);
}

TEST_F(Application, TheBbsNumberNamesTheFileAndTheClosingMessageShowsIt) {
  const AnswerList answers = Sample();
  const auto run = testing::RunAppgen(
      folder.path(), std::string(kOpenForm) + TypedAnswers(answers) + std::string(kSettle) +
                         "snap saved.txt\nsnap saved.bin\n" + std::string(kLeave));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Contents(folder.path()), DataFilesAnd({"456-7890.123", "saved.txt", "saved.bin"}));
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), ExpectedFile(answers));

  const std::string message = "Your Appication is being saved as '456-7890.123'.";
  const Cells screen = Snap("saved.bin");
  ASSERT_EQ(screen.bytes.size(), 4000u);
  EXPECT_EQ(screen.Text(1, 4, 80), message + std::string(80 - message.size(), ' '));
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(screen.Attr(column, 4), column <= 49 ? 0x0Fu : 0x00u) << column;
  }
  // The last prompt stays on its grey band.
  EXPECT_EQ(screen.Text(1, 2, 20), "Front End Mailer:   ");
  EXPECT_EQ(screen.Attr(1, 2), 0x70u);
  EXPECT_EQ(screen.Attr(80, 2), 0x70u);
  const std::string text = testing::ReadFile(folder / "saved.txt");
  EXPECT_NE(text.find(message), std::string::npos);
}

// No application is ever lost: the name rule stays, an earlier file of the name is
// kept as a numbered backup (a read-only one too, with its mode), and applications
// without a number count NONUMBER's extension up.
TEST_F(Application, AnEarlierApplicationOfTheSameNameIsKept) {
  AnswerList first = Sample();
  first[0] = "First Sysop";
  AnswerList second = Sample();
  second[0] = "Second Sysop";
  second[19] = "FrontDoor";
  AnswerList third = Sample();
  third[0] = "Third Sysop";
  ASSERT_EQ(testing::RunAppgen(folder.path(), FullRun(first)).exitCode, 0);
  fs::permissions(folder / "456-7890.123", fs::perms::owner_read);
  // Back at the menu after the first form the rotation is unchanged: Enter runs it again.
  const auto run = testing::RunAppgen(
      folder.path(), std::string(kOpenForm) + TypedAnswers(second) + std::string(kSettle) +
                         "key Space\nkey Enter\n" + TypedAnswers(third) + std::string(kSettle) +
                         std::string(kLeave));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Contents(folder.path()), DataFilesAnd({"456-7890.123", "456-7890.123.~1~", "456-7890.123.~2~"}));
  // Fresh labels on the second run: each carries its ":  " once.
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), ExpectedFile(third));
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123.~2~"), ExpectedFile(second));
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123.~1~"), ExpectedFile(first));
  EXPECT_EQ(fs::status(folder / "456-7890.123.~1~").permissions() & fs::perms::all, fs::perms::owner_read);
  EXPECT_NE(fs::status(folder / "456-7890.123").permissions() & fs::perms::owner_write, fs::perms::none);

  AnswerList unnumbered{};
  for (int k = 0; k < 3; ++k) {
    unnumbered[0] = "Sysop " + std::to_string(k);
    const auto saved = testing::RunAppgen(folder.path(), FullRun(unnumbered) + "");
    ASSERT_EQ(saved.exitCode, 0) << saved.errors;
  }
  unnumbered[0] = "Sysop 1";
  EXPECT_EQ(testing::ReadFile(folder / "NONUMBER.001"), ExpectedFile(unnumbered));
  EXPECT_EQ(Contents(folder.path()), DataFilesAnd({"456-7890.123", "456-7890.123.~1~", "456-7890.123.~2~",
                                                   "NONUMBER.000", "NONUMBER.001", "NONUMBER.002"}));
}

TEST_F(Application, TheClosingMessageNamesTheFileTheApplicationWentTo) {
  testing::WriteFile(folder / "NONUMBER.000", "earlier");
  const auto run = testing::RunAppgen(
      folder.path(), std::string(kOpenForm) + TypedAnswers(AnswerList{}) + std::string(kSettle) + "snap saved.txt\n");
  ASSERT_EQ(run.exitCode, 124) << run.errors;
  EXPECT_NE(testing::ReadFile(folder / "saved.txt").find("Your Appication is being saved as 'NONUMBER.001'."),
            std::string::npos);
}

TEST_F(Application, AnAnswerIsTakenUpTo126CharactersAndSavedWhole) {
  AnswerList typed = Sample();
  std::string longAnswer;
  for (int i = 0; i < 130; ++i) longAnswer += static_cast<char>('a' + i % 26);
  typed[3] = longAnswer;
  const auto run = testing::RunAppgen(folder.path(), FullRun(typed));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  AnswerList saved = typed;
  saved[3] = longAnswer.substr(0, 126);
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), ExpectedFile(saved));
}

TEST_F(Application, HostileBbsNumbersGiveACleanNameInTheCurrentFolder) {
  const struct {
    std::string number;
    std::string name;
  } cases[] = {
      {"../../x", "__x_____.___"},      {"a/b\\c:d", "c_d_____.a_b"},    {"   ", "________.___"},
      {"123 456 7890", "456_7890.123"}, {".hidden.txt", "den_txt_._hi"}, {"555", "________.555"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    testing::TempFolder outer;
    const fs::path inner = outer / "one" / "two";
    fs::create_directories(inner);
    testing::CopyDataFiles(inner);
    const std::set<std::string> before = Contents(outer.path());
    AnswerList answers = Sample();
    answers[kBbsNumber] = c.number;
    const auto run = testing::RunAppgen(inner, FullRun(answers));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::set<std::string> expected = before;
    expected.insert("one/two/" + c.name);
    EXPECT_EQ(Contents(outer.path()), expected);
    EXPECT_EQ(testing::ReadFile(inner / c.name), ExpectedFile(answers));
  }
}

// A number that would name one of the program's own files (fnt-broadway gives
// broadway.fnt) saves under the name for no number, shown in the closing message; the
// font is left alone, and the next run, and the next application, go on as ever.
TEST_F(Application, ANumberNamingAFileTheProgramReadsSavesUnderNoNumber) {
  const std::string font = testing::ReadFile(folder / "broadway.fnt");
  AnswerList answers = Sample();
  answers[kBbsNumber] = "fnt-broadway";
  for (const char* name : {"NONUMBER.000", "NONUMBER.001"}) {
    SCOPED_TRACE(name);
    fs::remove(folder / "saved.txt");
    const auto run = testing::RunAppgen(folder.path(), std::string(kOpenForm) + TypedAnswers(answers) +
                                                           std::string(kSettle) + "snap saved.txt\n" +
                                                           std::string(kLeave));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(testing::ReadFile(folder / "saved.txt")
                  .find("Your Appication is being saved as '" + std::string(name) + "'."),
              std::string::npos);
    EXPECT_EQ(testing::ReadFile(folder / name), ExpectedFile(answers));
    EXPECT_EQ(testing::ReadFile(folder / "broadway.fnt"), font);
    EXPECT_FALSE(fs::exists(folder / "broadway.fnt.~1~"));
  }
}

TEST_F(Application, KeysTypedWhileThePromptSlidesInStartTheAnswer) {
  AnswerList answers = Sample();
  answers[0] = "abcd";
  // 300 ms after the Enter that opens the form the first prompt is still on its way
  // (it takes 684 ms): the snapshot shows it, and "ab" is typed right then.
  const std::string script = std::string(kOpenForm) +
                             "wait 300\nsnap early.bin\ntext ab\ntext cd\nkey Enter\n" +
                             TypedAnswers(answers, 1) + std::string(kSettle) + std::string(kLeave);
  const auto run = testing::RunAppgen(folder.path(), script);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const Cells early = Snap("early.bin");
  ASSERT_EQ(early.bytes.size(), 4000u);
  EXPECT_EQ(early.Text(1, 2, 3), "Han");
  EXPECT_NE(early.Text(1, 2, 9), "Handle:  ");
  EXPECT_EQ(early.Text(1, 4, 80), std::string(80, ' '));
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), ExpectedFile(answers));
}

TEST_F(Application, EachAnswerLightsOneMoreProgressCell) {
  const AnswerList answers = Sample();
  const std::size_t checkpoints[] = {1, 2, 5, 13, 19, 20};
  std::string script(kOpenForm);
  std::size_t done = 0;
  for (std::size_t k : checkpoints) {
    script += TypedAnswers(answers, done, k) + std::string(kSettle) + "snap after" +
              std::to_string(k) + ".bin\n";
    done = k;
  }
  const auto run = testing::RunAppgen(folder.path(), script + std::string(kLeave));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  for (std::size_t k : checkpoints) {
    SCOPED_TRACE(k);
    const Cells screen = Snap("after" + std::to_string(k) + ".bin");
    ASSERT_EQ(screen.bytes.size(), 4000u);
    for (int column = 31; column <= 50; ++column) {
      const bool lit = column <= 30 + static_cast<int>(k);
      EXPECT_EQ(screen.Char(column, 6), lit ? 0xDB : 0xB0) << column;
      EXPECT_EQ(screen.Attr(column, 6), lit ? 0x04u : 0x74u) << column;
    }
    if (k < 20) {
      // The next question waits, its prompt complete on the grey band, row 4 blank.
      const std::string prompt = kLabels[k] + ":  ";
      EXPECT_EQ(screen.Text(1, 2, static_cast<int>(prompt.size()) + 1), prompt + " ");
      EXPECT_EQ(screen.Text(1, 4, 80), std::string(80, ' '));
      EXPECT_EQ(screen.Attr(1, 4), 0x0Fu);
    }
  }
}

// The front-end is told of each application as it is saved, under the name it took: the
// script front-end names them with --verbose once the run is over.
TEST_F(Application, EachSavedApplicationIsToldToTheFrontEnd) {
  AnswerList unnumbered{};
  testing::WriteFile(folder / "two.keys", std::string(kOpenForm) + TypedAnswers(Sample()) +
                                              std::string(kSettle) + "key Space\nkey Enter\n" +
                                              TypedAnswers(unnumbered) + std::string(kSettle) +
                                              std::string(kLeave));
  const auto run = testing::RunAppgenWith(folder.path(), {"--script", "two.keys", "--verbose"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors,
            "appgen: application saved as 456-7890.123\n"
            "appgen: application saved as NONUMBER.000\n");
}

TEST_F(Application, AccentedAnswersAreSavedInCodePage437) {
  AnswerList typed = Sample();
  typed[1] =
      "Jos\xC3\xA9 M\xC3\xBCller-Pe\xC3\xB1"
      "a \xC2\xA3"
      "5";  // José Müller-Peña £5
  const auto run = testing::RunAppgen(folder.path(), FullRun(typed));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  AnswerList saved = typed;
  saved[1] =
      "Jos\x82 M\x81ller-Pe\xA4"
      "a \x9C"
      "5";
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), ExpectedFile(saved));
}

TEST_F(Application, ANameTakenByAFolderEndsTheProgramWithError5) {
  fs::create_directory(folder / "456-7890.123");
  const auto run = testing::RunAppgen(folder.path(), FullRun(Sample()));
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_NE(run.errors.find("Runtime error 5 at FillOutApplication"), std::string::npos)
      << run.errors;
  EXPECT_TRUE(fs::is_directory(folder / "456-7890.123"));
  EXPECT_TRUE(fs::is_empty(folder / "456-7890.123"));
  // No temporary file left behind.
  EXPECT_EQ(Contents(folder.path()), DataFilesAnd({"456-7890.123"}));
  // The answers are not lost: after the report come the application's 41 lines, as
  // UTF-8 text.
  std::string separator;
  for (int i = 0; i < 77; ++i) separator += "\u2500";
  std::string expected = "Runtime error 5 at FillOutApplication \"456-7890.123\".\n"
                         "The application could not be saved. Its 41 lines:\n" + separator + "\n";
  const AnswerList answers = Sample();
  for (std::size_t k = 0; k < answers.size(); ++k) expected += kLabels[k] + ":  " + answers[k] + "\n" + separator + "\n";
  EXPECT_TRUE(run.errors.ends_with(expected)) << run.errors;
}

TEST_F(Application, AFailedWriteEndsWithError101AndKeepsTheEarlierFile) {
  AnswerList earlier = Sample();
  earlier[0] = "Earlier";
  ASSERT_EQ(testing::RunAppgen(folder.path(), FullRun(earlier)).exitCode, 0);
  const std::string before = testing::ReadFile(folder / "456-7890.123");
  ASSERT_EQ(before, ExpectedFile(earlier));

  // A file size limit, inherited by the program, makes its writes fail as a full disk
  // would; the application is longer than the limit, the key script and error report
  // are not. The program starts with SIGXFSZ's default action, which would kill it: it
  // must ignore the signal itself.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_DFL);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limit = previous;
  limit.rlim_cur = 1536;
  setrlimit(RLIMIT_FSIZE, &limit);
  AnswerList later = Sample();
  later[0] = "Later";
  const auto run = testing::RunAppgen(folder.path(), FullRun(later));
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(run.exitCode, 101);
  EXPECT_NE(run.errors.find("Runtime error 101 at FillOutApplication"), std::string::npos)
      << run.errors;
  EXPECT_EQ(testing::ReadFile(folder / "456-7890.123"), before);
  EXPECT_EQ(Contents(folder.path()), DataFilesAnd({"456-7890.123"}));
  // The answers follow the report (cut short here by the same size limit).
  EXPECT_NE(run.errors.find("Runtime error 101 at FillOutApplication \"456-7890.123\".\n"
                            "The application could not be saved. Its 41 lines:\n"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace appgen
