// The netmail parsers: an address from the command line or answer 10, and the network's
// settings file. Whatever the text, the address parser gives an address or a reason, and
// an address it gives formats back to a text that parses to the same address; the
// settings parser gives settings or a SettingsError, and a name it keeps fits a header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "netmail/address.h"
#include "netmail/settings.h"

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
  try {
    const NetmailSettings settings = ParseNetmailSettings(text);
    if (settings.coordinatorName && !NameProblem(*settings.coordinatorName).empty()) std::abort();
    if (settings.coordinator && settings.coordinator->zone == 0) std::abort();
  } catch (const SettingsError&) {
  }
  return 0;
}
