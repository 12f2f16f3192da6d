#include "form/form.h"

#include <string_view>
#include <vector>

#include "display/console.h"
#include "display/short_string.h"
#include "display/slide_in.h"
#include "display/video.h"
#include "files/files.h"
#include "form/application_layout.h"
#include "form/file_name.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "screens/screens.h"

namespace appgen {

namespace {

constexpr std::size_t kLabelCapacity = 50;
constexpr std::size_t kMessageCapacity = 80;

// Screen rows of the form (1-based).
constexpr int kPromptRow = 2;
constexpr int kAnswerRow = 4;
constexpr int kProgressRow = 6;
constexpr int kProgressColumn = 30;  // question k lights column k + 30

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kRed = 4;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kFullBlock = 0xDB;

constexpr std::string_view kWhere = "FillOutApplication";

// Saves the application, tells the front-end, and returns the name it was saved under.
// An application is never lost: one without a number counts NONUMBER's extension up, an
// earlier file of the same name is kept as a numbered backup, and a save that fails
// carries the lines in its run-time error.
std::string WriteApplication(Pc& pc, const std::string& name, const FieldLabelList& FieldLabels,
                             const ApplicationAnswers& Answers) {
  std::vector<std::string> lines = ApplicationLines(FieldLabels, Answers);
  SavedApplication saved;
  try {
    NewTextFile file = NewTextFile::Create(name, kWhere);
    for (const std::string& line : lines) file.WriteLine(line);
    saved.name = file.Close(name == kNoNumberFileName ? NameTaken::CountExtension : NameTaken::KeepEarlier);
  } catch (RunTimeError& error) {
    error.unsavedLines = std::move(lines);
    throw;
  }
  saved.lines = std::move(lines);
  pc.host().ApplicationSaved(saved);
  return saved.name;
}

}  // namespace

void FillOutApplication(Pc& pc, Console& con, FieldLabelList& FieldLabels) {
  const std::string blankRow(80, ' ');
  ApplicationAnswers Answers;

  SetTextBackground(con, kBlack);
  SetCursorShape(pc, 6, 7);
  ClearScreen(pc, con);
  for (std::size_t k = 0; k < FieldLabels.size(); ++k) {
    FieldLabels[k] = KeepFirst(kLabelTexts[k], kLabelCapacity);
  }
  UncrunchScreen(pc, FormScreen);

  for (std::size_t k = 0; k < FieldLabels.size(); ++k) {
    MoveCursor(pc, con, 1, kPromptRow);
    SetTextBackground(con, kLightGrey);
    WriteLine(pc, con, blankRow);
    FieldLabels[k] = KeepFirst(FieldLabels[k] + std::string(kPromptSuffix), kLabelCapacity);
    SlideInText(pc, con, FieldLabels[k], kPromptRow, kBlack, kLightGrey);
    MoveCursor(pc, con, 1, kAnswerRow);
    SetTextColor(con, kWhite);
    SetTextBackground(con, kBlack);
    WriteText(pc, con, blankRow);
    MoveCursor(pc, con, 1, kAnswerRow);
    Answers[k] = KeepFirst(ReadLine(pc, con), kAnswerCapacity);
    pc.host().AnswerTaken(static_cast<int>(k), Answers[k]);
    MoveCursor(pc, con, static_cast<int>(k) + 1 + kProgressColumn, kProgressRow);
    SetTextColor(con, kRed);
    WriteChar(pc, con, kFullBlock);
  }

  const std::string name = WriteApplication(pc, ApplicationFileName(AnswerTo(Answers, Question::BbsNumber)), FieldLabels, Answers);
  const std::string message =
      KeepFirst("Your Appication is being saved as '" + name + "'.", kMessageCapacity);
  SlideInText(pc, con, message, kAnswerRow, kWhite, kBlack);
  ReadChar(pc, con);
}

}  // namespace appgen
