// Reading a saved application back: any text is either refused with a sentence, or
// reads to twenty answers that write out to the very same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "form/application_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ReadBack read = ReadApplicationText(text);
  if (!read.answers) {
    if (read.fault.empty()) std::abort();
    return 0;
  }
  std::array<std::string, kQuestionCount> labels;
  for (std::size_t k = 0; k < kQuestionCount; ++k) {
    labels[k] = std::string(kLabelTexts[k]) + std::string(kPromptSuffix);
  }
  std::string written;
  for (const std::string& line : ApplicationLines(labels, *read.answers)) written += line + "\r\n";
  if (written != text) std::abort();
  return 0;
}
