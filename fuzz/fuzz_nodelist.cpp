// A nodelist from outside: every line is either refused with a reason or read into
// fields that write out to a line reading back the same; no system is made of nothing.
// The same bytes as an applicant's answers: the line drafted from them reads back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "inbox/nodelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen::inbox;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Nodelist nodelist = ParseNodelist(text);
  for (const std::string& problem : nodelist.problems) {
    if (problem.empty()) std::abort();
  }
  for (const NodelistSystem& system : nodelist.systems) {
    const std::string written = FormatNodelistLine(system.line);
    std::string problem;
    const auto again = ParseNodelistLine(written, problem);
    if (!again || FormatNodelistLine(*again) != written) std::abort();
    if (written.size() > kMostNodelistLine) std::abort();
  }
  for (const int number : {0, 1, 100}) {
    const auto net = static_cast<std::uint16_t>(number);
    if (const auto next = NextFreeNode(nodelist, net); next && NodeTaken(nodelist, net, *next))
      std::abort();
  }
  // Twenty answers, one a line.
  appgen::ApplicationAnswers answers;
  std::string_view rest = text;
  for (std::string& answer : answers) {
    const std::size_t end = rest.find('\n');
    answer = std::string(rest.substr(0, std::min<std::size_t>(end, 40)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::vector<std::string> notes;
  const std::string drafted = FormatNodelistLine(DraftNodelistLine(answers, 9, notes));
  std::string problem;
  if (drafted.size() <= kMostNodelistLine && !ParseNodelistLine(drafted, problem)) std::abort();
  return 0;
}
