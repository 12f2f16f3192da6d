// The netmail parsers: an address from the command line or answer 10, and the network's
// settings file. Whatever the text, the address parser gives an address or a reason, and
// an address it gives formats back to a text that parses to the same address; the
// settings parser gives settings or a SettingsError, a name it keeps fits a header, and
// a byte order mark before the text changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "netmail/address.h"
#include "netmail/settings.h"

namespace {

// The settings parsed from `text` as a text to compare ("error: ..." for a mistake);
// aborts on what may never come out of the parser.
std::string Outcome(std::string_view text) {
  using namespace appgen;
  try {
    const NetmailSettings settings = ParseNetmailSettings(text);
    if (settings.coordinatorName && !NameProblem(*settings.coordinatorName).empty()) std::abort();
    if (settings.coordinator && settings.coordinator->zone == 0) std::abort();
    return (settings.coordinator ? FormatFtnAddress(*settings.coordinator) : "-") + "|" +
           settings.coordinatorName.value_or("-");
  } catch (const SettingsError& error) {
    return std::string("error: ") + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string problem;
  if (const auto address = ParseFtnAddress(text, problem)) {
    if (address->zone == 0) std::abort();
    std::string again;
    const auto reparsed = ParseFtnAddress(FormatFtnAddress(*address), again);
    if (!reparsed || !(*reparsed == *address)) std::abort();
  } else if (problem.empty()) {
    std::abort();
  }
  const auto outcome = Outcome(text);
  // A byte order mark before the text, as an editor saving UTF-8 may write it, changes
  // nothing: the same settings, or a mistake on the same line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (!text.starts_with(kByteOrderMark) && Outcome(std::string(kByteOrderMark) + std::string(text)) != outcome)
    std::abort();
  return 0;
}
