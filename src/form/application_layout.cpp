/*
 * Builds an application's lines and reads them back under the same rules. ApplicationLines puts
 * the separator before, between and after the twenty label-and-answer lines. ReadApplicationText
 * splits saved text at CR LF, then ReadApplicationLines checks each line and collects the answers.
 * Each reader stops at the first broken rule and returns no answers, with one sentence naming that
 * rule.
 */
#include "form/application_layout.h"

namespace appgen {

namespace {

constexpr char kSeparatorCharacter = '\xC4';
constexpr std::size_t kSeparatorLength = 77;

// Only bytes below 20h and 7Fh count as control; bytes from 80h up, such as the separator's C4h,
// pass.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string LineNumber(std::size_t index) { return "line " + std::to_string(index + 1); }

}  // namespace

std::string ApplicationSeparator() { return std::string(kSeparatorLength, kSeparatorCharacter); }

std::vector<std::string> ApplicationLines(std::span<const std::string, kQuestionCount> labels,
                                          const ApplicationAnswers& answers) {
  const std::string separator = ApplicationSeparator();
  std::vector<std::string> lines{separator};
  for (std::size_t k = 0; k < kQuestionCount; ++k) {
    lines.push_back(labels[k] + answers[k]);
    lines.push_back(separator);
  }
  return lines;
}

ReadBack ReadApplicationLines(std::span<const std::string> lines) {
  if (lines.size() != kApplicationLineCount) {
    return {std::nullopt, "It has " + std::to_string(lines.size()) + " lines, not " +
                              std::to_string(kApplicationLineCount) + "."};
  }
  const std::string separator = ApplicationSeparator();
  ApplicationAnswers answers;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    // Even indexes 0, 2, ... 40 hold separators; odd index 2k+1 holds question k, so index 25 is
    // question 12, the BBS number.
    if (index % 2 == 0) {
      if (line != separator) return {std::nullopt, LineNumber(index) + " is not the separator."};
      continue;
    }
    const std::size_t k = index / 2;
    // Each label is checked against kLabelTexts plus ":  ", not against the labels the file was
    // written with.
    const std::string label = std::string(kLabelTexts[k]) + std::string(kPromptSuffix);
    if (!line.starts_with(label)) {
      return {std::nullopt, LineNumber(index) + " does not start with the label \"" + label + "\"."};
    }
    std::string answer = line.substr(label.size());
    if (answer.size() > kAnswerCapacity) {
      return {std::nullopt, "The answer on " + LineNumber(index) + " is longer than " +
                                std::to_string(kAnswerCapacity) + " characters."};
    }
    for (const char c : answer) {
      if (IsControl(c)) {
        return {std::nullopt, "The answer on " + LineNumber(index) + " holds a control character."};
      }
    }
    answers[k] = std::move(answer);
  }
  return {std::move(answers), {}};
}

ReadBack ReadApplicationText(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // Any text left after the 41st line is a fault; text that ends after fewer lines leaves the
    // count to ReadApplicationLines.
    if (lines.size() == kApplicationLineCount) {
      return {std::nullopt, "It goes on past line " + std::to_string(kApplicationLineCount) + "."};
    }
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
      return {std::nullopt, LineNumber(lines.size()) + " does not end with CR LF."};
    }
    const std::string_view line = text.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      return {std::nullopt, LineNumber(lines.size()) + " holds a CR or LF of its own."};
    }
    lines.emplace_back(line);
    text.remove_prefix(end + 2);
  }
  return ReadApplicationLines(lines);
}

}  // namespace appgen
