#pragma once
// Test support: applications as the form writes them, and runs of appgen-inbox.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "form/application_layout.h"
#include "inbox/command_line.h"
#include "pc/cp437.h"
#include "testing/testing.h"

namespace appgen::testing {

// UTF-8 answers as the form keeps them: code page 437.
inline ApplicationAnswers Cp437Answers(const std::array<std::string, kQuestionCount>& utf8) {
  ApplicationAnswers answers;
  for (std::size_t k = 0; k < utf8.size(); ++k) {
    for (std::size_t pos = 0; pos < utf8[k].size();) {
      const char32_t c = NextUtf8(utf8[k], pos);
      answers[k] += static_cast<char>(c < 0x80 ? c : UnicodeToCp437(c).value_or('?'));
    }
  }
  return answers;
}

// The saved file's text, by the form's own writer: 41 lines, each ended CR LF.
inline std::string SavedApplication(const std::array<std::string, kQuestionCount>& utf8) {
  std::array<std::string, kQuestionCount> labels;
  for (std::size_t k = 0; k < labels.size(); ++k)
    labels[k] = std::string(kLabelTexts[k]) + std::string(kPromptSuffix);
  std::string text;
  for (const std::string& line : ApplicationLines(labels, Cp437Answers(utf8))) text += line + "\r\n";
  return text;
}

// A plain applicant number `k`: every answer their own, the BBS number 312-555-0k.
inline std::array<std::string, kQuestionCount> Applicant(int k) {
  char number[32];
  std::snprintf(number, sizeof number, "312-555-%04d", 1000 + k);
  const std::string n = std::to_string(k);
  return {"Sysop" + n,      "Applicant " + n, "30",           n + " Raven Road",
          "Town" + n,       "IL",             "60601",        "312-555-0100",
          "The Rookery",    "1:2/" + std::to_string(100 + k), "",
          "BBS number " + n, number,          "1",            "100",
          "Maximus",        "14400",          "USR Sportster", "200 MB",
          "binkd"};
}

struct InboxRun {
  int exitCode = 0;
  std::string out;
  std::string errors;
};

// appgen-inbox in this process, with the current folder `folder`.
inline InboxRun Inbox(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
  InFolder in(folder);
  std::ostringstream out, errors;
  InboxRun run;
  run.exitCode = inbox::RunInbox(arguments, out, errors, "9.9");
  run.out = out.str();
  run.errors = errors.str();
  return run;
}

}  // namespace appgen::testing
