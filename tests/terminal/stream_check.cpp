#include "stream_check.h"

#include "pc/cp437.h"

namespace appgen::testing {

namespace {

std::string Hex(unsigned value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4 & 0xF], kDigits[value & 0xF]} + "h";
}

}  // namespace

CheckedStream CheckStream(std::string_view bytes, OutputEncoding encoding) {
  CheckedStream result;
  std::size_t at = 0;
  const auto fault = [&](const std::string& what) {
    result.faults.push_back(what + " at byte " + std::to_string(at));
  };
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 0x1B) {
      const std::size_t start = at;
      if (at + 1 >= bytes.size()) {
        fault("a lone ESC");
        break;
      }
      const char kind = bytes[at + 1];
      at += 2;
      if (kind == '[') {
        while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x3F) ++at;
        if (at >= bytes.size() || bytes[at] < 0x40 || bytes[at] > 0x7E) {
          fault("an unfinished control sequence");
          continue;
        }
        ++at;
      } else if (kind == 'P' || kind == '_') {
        // Sixel and kitty images: up to the string terminator.
        const std::size_t end = bytes.find("\x1b\\", at);
        if (end == std::string_view::npos) {
          fault("an unterminated image");
          break;
        }
        at = end + 2;
      } else if (kind != 'M') {
        fault("an unexpected escape ESC " + std::string(1, kind));
        continue;
      }
      result.utf8.append(bytes.substr(start, at - start));
      continue;
    }
    if (byte == '\r' || byte == '\n' || byte == '\b') {
      result.utf8.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      fault("control character " + Hex(byte) + " in text");
      ++at;
      continue;
    }
    if (encoding == OutputEncoding::Cp437) {
      AppendUtf8(result.utf8, kCp437Glyphs[byte]);
      ++at;
      continue;
    }
    std::size_t next = at;
    const char32_t c = NextUtf8(bytes, next);
    if (c == 0xFFFD && bytes.substr(at, 3) != "\xEF\xBF\xBD") fault("invalid UTF-8");
    if (c >= 0x80 && c < 0xA0) fault("C1 control character in text");
    result.utf8.append(bytes.substr(at, next - at));
    at = next;
  }
  return result;
}

}  // namespace appgen::testing
