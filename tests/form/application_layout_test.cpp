// Reading a saved application back: what the form writes reads back to the same
// answers, and a text that breaks the layout is refused with the rule it breaks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/application_layout.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// Each question's label followed by the two-space suffix that the saved text puts between label
// and answer.
std::array<std::string, kQuestionCount> Labels() {
  std::array<std::string, kQuestionCount> labels;
  for (std::size_t k = 0; k < kQuestionCount; ++k) labels[k] = testing::kFormLabels[k] + ":  ";
  return labels;
}

ApplicationAnswers Sample() {
  ApplicationAnswers answers;
  for (std::size_t k = 0; k < kQuestionCount; ++k) answers[k] = "answer " + std::to_string(k + 1);
  answers[2] = "";                                     // empty answers read back empty
  // The literal is split after "\x8F" because a hex escape takes every hex digit after it, so
  // "\x8Fberg" would swallow the "be".
  answers[3] = std::string("\x8F" "berg, \"5\" ") + std::string(110, 'x');  // 126 characters
  answers[12] = "123-456-7890";
  return answers;
}

// Every line gets CR LF, the last one included, as the reader requires.
std::string SavedText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(ApplicationLayout, WhatTheFormWritesReadsBackToTheSameAnswers) {
  const ApplicationAnswers answers = Sample();
  const std::vector<std::string> lines = ApplicationLines(Labels(), answers);
  // One separator, then a label line and a separator for each question: 1 + 2 × 20 = 41 lines.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], std::string(77, '\xC4'));
  EXPECT_EQ(lines[25], "BBS Number:  123-456-7890");

  const ReadBack read = ReadApplicationText(SavedText(lines));
  ASSERT_TRUE(read.answers) << read.fault;
  EXPECT_EQ(*read.answers, answers);
  EXPECT_EQ(AnswerTo(*read.answers, Question::BbsNumber), "123-456-7890");
}

TEST(ApplicationLayout, ATextThatBreaksTheLayoutIsRefusedWithTheRule) {
  const std::string saved = SavedText(ApplicationLines(Labels(), Sample()));
  // Copies the saved text with the first occurrence of from replaced; from must occur in it.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = saved;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* fault;
  };
  const std::vector<Case> cases = {
      {"empty", "", "It has 0 lines, not 41."},
      {"a line short", saved.substr(0, saved.size() - 79), "It has 40 lines, not 41."},
      {"a line more", saved + "more\r\n", "It goes on past line 41."},
      {"text after the end", saved + "x", "It goes on past line 41."},
      {"LF alone", replaced("Handle:  answer 1\r\n", "Handle:  answer 1\n"), "line 2 holds a CR or LF of its own."},
      {"no line end at the end", saved.substr(0, saved.size() - 2), "line 41 does not end with CR LF."},
      {"a label changed", replaced("BBS Name:  ", "BBS Title:  "), "line 24 does not start with the label \"BBS Name:  \"."},
      {"labels swapped", replaced("Name:  answer 2", "Age:  answer 2"), "line 4 does not start with the label \"Name:  \"."},
      {"a separator changed", replaced(std::string(77, '\xC4') + "\r\nName", std::string(77, '-') + "\r\nName"),
       "line 3 is not the separator."},
      {"a control character", replaced("answer 5", "ans\x1B[2Jwer"), "The answer on line 10 holds a control character."},
      {"DEL", replaced("answer 5", "ans\x7Fwer"), "The answer on line 10 holds a control character."},
      {"an answer too long", replaced("answer 5", std::string(256, 'y')),
       "The answer on line 10 is longer than 255 characters."},
  };
  // Each case must be refused, with the fault text matching exactly.
  for (const Case& c : cases) {
    const ReadBack read = ReadApplicationText(c.text);
    EXPECT_FALSE(read.answers) << c.what;
    EXPECT_EQ(read.fault, c.fault) << c.what;
  }
}

}  // namespace
}  // namespace appgen
