// A JAM area from outside, read as `appgen-inbox read` reads it: the headers file and
// the texts file (the input split where its first byte says), every message printed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inbox/read_messages.h"
#include "netmail/jam_area.h"
#include "pc/cp437.h"

namespace {

// Printed text is UTF-8 with no control character but tab and line feed.
void CheckPrintable(const std::string& text, bool lines) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t c = appgen::NextUtf8(text, at);
    if (c == U'\t' || (lines && c == U'\n')) continue;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The area header is 1024 bytes; the first byte picks how far past it the texts start.
  const std::size_t split = std::min(input.size(), kJamFixedHeaderSize + data[0] * 8u);
  const std::string_view headers = input.substr(0, split);
  const std::string_view texts = input.substr(split);
  const JamArea area = ReadJamArea(headers, texts);
  for (const std::string& problem : area.problems) {
    if (problem.empty()) std::abort();
  }
  for (const JamMessage& message : area.messages) {
    if (message.attributes & jam_attribute::kDeleted) std::abort();
    if (message.text.size() > texts.size()) std::abort();
    const inbox::Charset charset = inbox::CharsetOfKludges(message.kludges);
    for (const std::string* field : {&message.fromName, &message.toName, &message.subject, &message.fromAddress})
      CheckPrintable(inbox::PrintableText(*field, charset, false), false);
    for (const std::string& kludge : message.kludges) CheckPrintable(inbox::PrintableText(kludge, charset, false), false);
    CheckPrintable(inbox::PrintableText(message.text, charset, true), true);
  }
  return 0;
}
