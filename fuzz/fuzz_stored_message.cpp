// A stored netmail message from outside, read as the coordinator's inbox reads it: it is
// passed over with a reason, listed as not an application with one, or read to an
// application whose text is the form's own layout; never anything in between.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "form/application_layout.h"
#include "inbox/scan.h"
#include "netmail/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string problem;
  const auto message = ReadStoredMessage(bytes, problem);
  if (!message && problem.empty()) std::abort();
  if (message && message->text.find('\0') != std::string::npos) std::abort();

  for (const bool addressed : {false, true}) {
    inbox::Addressee coordinator;
    if (addressed) coordinator = {FtnAddress{1, 2, 1, 0, ""}, std::string("Munin")};
    std::string why;
    const auto entry = inbox::EntryFromMessage(bytes, size, coordinator, why);
    if (!entry) {
      if (why.empty()) std::abort();
      continue;
    }
    if (entry->IsApplication()) {
      const ReadBack read = ReadApplicationText(entry->lines);
      if (!read.answers) std::abort();
    } else if (!entry->lines.empty()) {
      std::abort();
    }
  }
  return 0;
}
