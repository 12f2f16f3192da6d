// What the door quotes from outside input: the log line's fields (alias, what went wrong,
// an unsaved application's answers) and the one sentence a broken drop file gets. Whatever
// the input, the log line is one line, the sentence has no line break, neither holds a
// byte that acts on a terminal (C0, DEL, C1 raw or UTF-8 encoded), and both stay short;
// in the log line every backslash starts an escape and no character turns or hides the
// text around it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts/door/door_log.h"
#include "hosts/door/drop_file.h"

namespace {

// A byte a terminal would act on. Raw 80h-9Fh count unless they continue a UTF-8
// character; C2 80-C2 9F is a C1 control in UTF-8.
bool HasControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
    if (byte >= 0x80 && byte <= 0x9F) {
      // Only as the continuation of a character that starts E0-F4 or C3-DF.
      std::size_t lead = i;
      while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && i - lead < 3) --lead;
      const auto first = static_cast<unsigned char>(text[lead]);
      if (lead == i || first < 0xC3) return true;
    }
  }
  return false;
}

// A backslash that does not start one of the quoting's own \xNN, or a character that
// turns or hides the text around it (U+061C, U+200B-U+200F, U+2028-U+202E,
// U+2060-U+206F, U+FEFF), left as it was.
bool HasUnquoted(std::string_view text) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && !(i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) && hex(text[i + 3])))
      return true;
    const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    if (at(0) == 0xD8 && at(1) == 0x9C) return true;
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return true;
    if (at(0) == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x8B && at(2) <= 0x8F) || (at(2) >= 0xA8 && at(2) <= 0xAE)))
      return true;
    if (at(0) == 0xE2 && at(1) == 0x81 && at(2) >= 0xA0 && at(2) <= 0xAF) return true;
  }
  return false;
}

constexpr std::size_t kMostLine = 32 * 1024;
constexpr std::size_t kMostSentence = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The log line: the input cut into alias, detail, saved name and answers at each 0 byte.
  SessionRecord record;
  record.end = SessionEnd::Error;
  std::string_view rest = input;
  for (int field = 0; !rest.empty(); ++field) {
    const std::size_t cut = rest.find('\0');
    const std::string_view part = rest.substr(0, cut);
    switch (field) {
      case 0: record.alias = part; break;
      case 1: record.detail = part; break;
      case 2: record.saved = part; break;
      default:
        if (record.unsaved.size() < 20) record.unsaved.emplace_back(part);
    }
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  const std::string line = FormatLogLine(record);
  if (line.empty() || line.back() != '\n') std::abort();
  const std::string_view body(line.data(), line.size() - 1);
  if (HasControl(body) || HasUnquoted(body) || line.size() > kMostLine) std::abort();

  // The drop-file sentence: the input as each line of a DOOR32.SYS in turn would be
  // quoted when it is garbled.
  constexpr std::string_view kGood[] = {"0", "0", "38400", "BBS", "7", "Mary Raven", "Munin", "50", "30", "1", "3"};
  for (std::size_t garbled = 0; garbled < std::size(kGood); ++garbled) {
    std::string text;
    for (std::size_t k = 0; k < std::size(kGood); ++k) text += std::string(k == garbled ? input : kGood[k]) + "\r\n";
    try {
      ParseDropFile(DropFormat::Door32Sys, text, "DOOR32.SYS");
    } catch (const DropFileError& error) {
      const std::string_view sentence = error.what();
      if (HasControl(sentence) || sentence.size() > kMostSentence) std::abort();
    }
  }
  return 0;
}
