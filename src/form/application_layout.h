#pragma once
// The saved application's layout, written by the form and read back by everything that
// receives one (the hub's receiver, the coordinator's inbox): a separator line, then
// for each of the twenty questions its label with ":  " and the answer, and the
// separator again. 41 lines of code page 437, each ended CR LF in a saved file.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

inline constexpr std::size_t kQuestionCount = 20;
inline constexpr std::size_t kApplicationLineCount = 2 * kQuestionCount + 1;

// The questions' labels as the form first sets them.
inline constexpr std::array<std::string_view, kQuestionCount> kLabelTexts = {
    "Handle",
    "Name",
    "Age",
    "Address",
    "City",
    "State",
    "Zip Code",
    "Voice Phone",
    "System you plan to poll for messages",
    "FIDO Address",
    "Other Address",
    "BBS Name",
    "BBS Number",
    "Nodes",
    "Number of Users",
    "BBS Software",
    "Modem Speed",
    "Modem Model",
    "Storage Space",
    "Front End Mailer",
};

// Shown after the label while its question is asked, and kept in the saved file.
inline constexpr std::string_view kPromptSuffix = ":  ";

// Questions by number (0-based), for those the road after the form reads.
enum class Question : std::size_t {
  Handle = 0,
  Name = 1,
  City = 4,
  State = 5,
  VoicePhone = 7,
  FidoAddress = 9,
  BbsName = 11,
  BbsNumber = 12,
  ModemSpeed = 16,
  ModemModel = 17,
  FrontEndMailer = 19,
};

// The most characters an answer holds.
inline constexpr std::size_t kAnswerCapacity = 255;

using ApplicationAnswers = std::array<std::string, kQuestionCount>;

inline const std::string& AnswerTo(const ApplicationAnswers& answers, Question question) {
  return answers[static_cast<std::size_t>(question)];
}

// The line between questions: 77 characters C4h (─).
std::string ApplicationSeparator();

// The 41 lines (without line ends) of an application with these labels, each already
// holding its ":  ", and answers.
std::vector<std::string> ApplicationLines(std::span<const std::string, kQuestionCount> labels,
                                          const ApplicationAnswers& answers);

// An application read back, or the first rule it breaks, in one sentence.
struct ReadBack {
  std::optional<ApplicationAnswers> answers;
  std::string fault;
};

// Reads the 41 lines of an application, strictly: the separators where they belong, the
// twenty labels in order each followed by ":  ", answers of at most kAnswerCapacity
// characters with no control characters (below 20h, 7Fh). Nothing is guessed at.
ReadBack ReadApplicationLines(std::span<const std::string> lines);

// Reads a saved application's text: the 41 lines, each ended CR LF, and nothing after.
ReadBack ReadApplicationText(std::string_view text);

}  // namespace appgen
