// The whole program in plain mode, in-process: a caller who answers each question with
// a line, as a screen reader user would. The transcript holds no escape sequence and no
// line over 79 characters; the documents read page by page hold every line; the form
// saves the program's own file.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/plain/plain.h"
#include "hosts/plain/plain_text.h"
#include "hosts/terminal/terminal_port.h"
#include "main/program.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// A terminal that types the next line whenever the program waits for one.
class LinePort final : public TerminalPort {
 public:
  LinePort(std::vector<std::string> lines, int rows) : lines_(std::move(lines)), rows_(rows) {}

  Nanoseconds Now() override { return now_; }
  PortEvents Wait(Nanoseconds deadline, bool) override {
    now_ = std::max(now_ + kMillisecond, deadline);
    PortEvents events;
    if (next_ < lines_.size()) {
      events.bytes = lines_[next_++] + "\r";
    } else {
      events.closed = true;
    }
    return events;
  }
  bool Write(std::string_view bytes) override {
    written += bytes;
    return true;
  }
  TerminalSize Size() override { return {80, rows_, 0, 0}; }

  bool Done() const { return next_ == lines_.size(); }
  std::string written;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  int rows_;
  Nanoseconds now_ = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every line of the document with text on it, as plain mode writes it: each shows, in
// order, in `shown`, but for the rules drawn across it (none of them shows), and with
// spaced-out headings joined.
void ExpectWholeDocument(const std::string& shown, const std::filesystem::path& document) {
  const std::string text = testing::ReadFile(document);
  std::size_t at = 0;
  std::size_t lineStart = 0;
  int checked = 0;
  int rules = 0;
  while (lineStart < text.size()) {
    std::size_t end = text.find('\r', lineStart);
    if (end == std::string::npos) end = text.size();
    const std::string line = AsciiText(
        std::string_view(text).substr(lineStart, std::min<std::size_t>(end - lineStart, 80)));
    lineStart = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty()) continue;
    if (IsRuleLine(line)) {
      EXPECT_EQ(shown.find(line.substr(line.find_first_not_of(' ')) + "\r\n"), std::string::npos)
          << "a rule read out: " << line;
      ++rules;
      continue;
    }
    for (const std::string& part : WrapLine(JoinSpacedLetters(line))) {
      const std::size_t found = shown.find(part + "\r\n", at);
      ASSERT_NE(found, std::string::npos) << "never shown: " << part;
      at = found + part.size();
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(rules, 10);
  EXPECT_NE(shown.find("\r\n                               CORVONET\r\n"), std::string::npos)
      << "the spaced-out title as a word";
}

class PlainSession : public ::testing::Test {
 protected:
  PlainSession() { testing::CopyDataFiles(folder.path()); }

  int Run(LinePort& port) {
    testing::InFolder here(folder.path());
    PlainSettings settings;
    settings.echo = OutputEncoding::Cp437;
    const SessionResult result = RunPlainSession(port, settings, RunAppgen);
    saved = result.saved;
    return result.code;
  }

  testing::TempFolder folder;
  std::vector<SavedApplication> saved;
};

std::vector<std::string> Answers() {
  std::vector<std::string> answers(20);
  answers[0] = "Munin";
  answers[1] = "Mary Raven";
  answers[11] = "The Rookery BBS";
  answers[12] = "123-456-7890";
  answers[19] = std::string(126, 'w');
  return answers;
}

TEST_F(PlainSession, TheWholeProgramAsLinesAt25And24Rows) {
  for (const int rows : {25, 24}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    std::filesystem::remove(folder / "456-7890.123");
    const int page = rows - 2;
    // Enter takes the highlighted item, the rules; paged to the end and past it.
    std::vector<std::string> lines = {""};
    for (int k = 0; k < 269 / page + 1; ++k) lines.push_back(k % 2 == 0 ? "n" : "Next");
    lines.insert(lines.end(), {"p", "t", "E", "b", "1"});
    for (const std::string& answer : Answers()) lines.push_back(answer);
    lines.push_back("Q");
    LinePort port(lines, rows);
    EXPECT_EQ(Run(port), 0);
    EXPECT_TRUE(port.Done());
    const std::string& out = port.written;

    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence";
    for (const std::string& line : Lines(out)) {
      // The longest answer's echo is the caller's own typing, which their terminal wraps.
      if (!line.starts_with("Question 20 of 20")) {
        EXPECT_LE(line.size(), kPlainLineWidth) << line;
      }
      EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
        return c >= 0x20 && c < 0x7F;
      })) << line;
    }
    EXPECT_TRUE(
        out.starts_with("CorvoNet\r\nthe bulletin board mail network\r\nApplication Generator\r\n"))
        << out.substr(0, 120);
    EXPECT_NE(out.find("1. Fill Out Application\r\n2. View Rules and Regulations\r\n"
                       "3. View Message Bases\r\n4. Leave\r\nChoose 1-4 or Q [2]: "),
              std::string::npos);

    // The document, a page at a time, every line once it was paged to its end.
    const std::size_t documentStart = out.find("View Rules and Regulations\r\n", out.find("[2]: "));
    const std::size_t documentEnd = out.find("That was the end of the document.");
    ASSERT_NE(documentEnd, std::string::npos);
    ExpectWholeDocument(out.substr(documentStart, documentEnd - documentStart),
                        folder / "corvo.txt");
    const std::string first = "-- Lines 1-" + std::to_string(page) + " --";
    const std::string last = "-- Lines " + std::to_string(269 - page + 1) + "-269 of 269 (end) --";
    EXPECT_EQ(Count(out, first), 2u) << "at the start and after Top";
    EXPECT_EQ(Count(out, last), 1u) << "after End (the last Next pages stop short of it)";
    EXPECT_NE(
        out.find("-- Lines " + std::to_string(page * (269 / page) + 1) + "-269 of 269 (end) --"),
        std::string::npos);

    // The form: each question on its own line with its number and label.
    EXPECT_NE(out.find("Question 1 of 20, Handle: Munin\r\nQuestion 2 of 20, Name: Mary Raven\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Question 9 of 20, System you plan to poll for messages: \r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Question 13 of 20, BBS Number: 123-456-7890\r\n"), std::string::npos);
    EXPECT_NE(out.find("Your Appication is being saved as '456-7890.123'.\r\n"), std::string::npos);
    const std::string file = testing::ReadFile(folder / "456-7890.123");
    const std::vector<std::string> savedLines = Lines(file);
    ASSERT_EQ(savedLines.size(), 41u);
    EXPECT_EQ(savedLines[0], std::string(77, '\xc4'));
    EXPECT_EQ(savedLines[1], "Handle:  Munin");
    EXPECT_EQ(savedLines[25], "BBS Number:  123-456-7890");
    EXPECT_EQ(savedLines[39], "Front End Mailer:  " + std::string(126, 'w'));
    ASSERT_EQ(saved.size(), 1u) << "the application reported to the front-end";
    EXPECT_EQ(saved[0].name, "456-7890.123");
    EXPECT_EQ(saved[0].lines.size(), 41u);

    // The exit screen's two texts, once each; the program's end.
    EXPECT_EQ(Count(out, "Call The Following Boards For More Info:"), 1u);
    EXPECT_EQ(Count(out, "Thank you for applying to CorvoNet"), 1u);
    EXPECT_TRUE(out.ends_with("upload it to The Rookery BBS. See you on the\r\nwire!\r\n"))
        << out.substr(out.size() - 200);
  }
}

TEST_F(PlainSession, MenuAnswersNumbersQAndNonsense) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* shows;
  };
  const Case cases[] = {
      // The menu's first key is not taken as Esc by the program: Q still leaves.
      {"Q at once", {"q"}, "Thank you for applying"},
      {"4 leaves", {"4"}, "Thank you for applying"},
      {"3 is the message bases", {"3", "b", "q"}, "CORVONET ECHO LIST"},
      {"1 is the form, then 2 again the rules",
       {"1", "", "", "", "", "", "", "", "", "",  "",  "",
        "",  "", "", "", "", "", "", "", "", "2", "b", "q"},
       "Policy, Rules and Regulations"},
      {"nonsense is asked again",
       {"x", "9", "quit"},
       "Please answer 1, 2, 3 or 4 (Q leaves).\r\nChoose 1-4 or Q [2]: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinePort port(c.lines, 25);
    EXPECT_EQ(Run(port), 0);
    EXPECT_TRUE(port.Done());
    EXPECT_NE(port.written.find(c.shows), std::string::npos) << port.written;
    EXPECT_EQ(Count(port.written, "Thank you for applying"), 1u);
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "NONUMBER.000")) << "the empty application";
}

TEST_F(PlainSession, AHangUpWhileAskingEndsAsTheDoorsHangUp) {
  LinePort port({"1", "Munin"}, 25);
  EXPECT_EQ(Run(port), 129);
  EXPECT_FALSE(std::filesystem::exists(folder / "NONUMBER.000"));
}

}  // namespace
}  // namespace appgen
