/*
 * Reads output byte by byte as a terminal would. An ESC starts a control sequence, a string
 * running to ESC \, or one of three single-character escapes, and each is copied whole into
 * `utf8`. CR, LF and BS are copied too. Any other C0 byte or DEL is recorded as a fault and
 * dropped. Text is turned into UTF-8 through the glyph table for code page 437, or checked as
 * UTF-8 and copied. OutsideTheBbsSubset is a separate, stricter pass that returns the first byte
 * or sequence outside a narrow set.
 */
#include "stream_check.h"

#include <algorithm>
#include <cctype>

#include "pc/cp437.h"

namespace appgen::testing {

namespace {

// Two uppercase hex digits of the low byte with an "h" after them, so 27 gives "1Bh".
std::string Hex(unsigned value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4 & 0xF], kDigits[value & 0xF]} + "h";
}

}  // namespace

CheckedStream CheckStream(std::string_view bytes, OutputEncoding encoding) {
  CheckedStream result;
  std::size_t at = 0;
  // The position reported is wherever `at` stands at the call, so for a bad escape it can lie past
  // the ESC itself.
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
          // Nothing scanned so far is copied, and scanning resumes at the byte that was not a
          // final; if the input ran out, the loop ends.
          continue;
        }
        ++at;
      } else if (kind == 'P' || kind == '_' || kind == ']') {
        // Sixel and kitty images, CTerm's fonts and palette colours: up to the string
        // terminator.
        const std::size_t end = bytes.find("\x1b\\", at);
        if (end == std::string_view::npos) {
          fault("an unterminated image");
          break;
        }
        at = end + 2;
      } else if (kind != 'M' && kind != '7' && kind != '8') {  // RI, save and restore the cursor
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
    // A U+FFFD from NextUtf8 counts as invalid unless the input really holds the three bytes of
    // the encoded replacement character.
    if (c == 0xFFFD && bytes.substr(at, 3) != "\xEF\xBF\xBD") fault("invalid UTF-8");
    // Code points U+0080 to U+009F are C1 controls, which a terminal may act on even when they
    // arrive as UTF-8.
    if (c >= 0x80 && c < 0xA0) fault("C1 control character in text");
    // The original bytes are copied even when a fault was recorded, so `utf8` keeps the same text.
    result.utf8.append(bytes.substr(at, next - at));
    at = next;
  }
  return result;
}

std::string OutsideTheBbsSubset(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte >= 0x20 && byte != 0x7F) continue;
    if (byte == '\r') continue;
    // A run of line feeds passes only if a CR follows the run: "\n\n\r" passes, while a "\n" at
    // the very end or before text returns a fault.
    if (byte == '\n') {
      // A BBS may send a line feed on as CR LF: it must lead back to the first column.
      std::size_t next = i;
      while (next < out.size() && out[next] == '\n') ++next;
      if (next < out.size() && out[next] == '\r') continue;
      return "a line feed not followed by CR at " + std::to_string(i);
    }
    // Apart from CR and LF, only the two bytes ESC [ may start anything below 0x20.
    if (byte != 0x1B || i + 1 >= out.size() || out[i + 1] != '[')
      return "control " + std::to_string(byte) + " at " + std::to_string(i);
    std::size_t end = i + 2;
    // Parameters may hold only digits, ';' and '?', so the first other byte is taken as the final
    // and judged by the checks below.
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) ||
                                out[end] == ';' || out[end] == '?'))
      ++end;
    if (end >= out.size()) return "unfinished sequence";
    const std::string params(out.substr(i + 2, end - i - 2));
    const char final = out[end];
    const std::string sequence = "ESC[" + params + final;
    // Only modes ?25, ?7, ?1000 and ?1006 are allowed, one at a time and only with h or l, so
    // "?1000;1006h" is returned as outside the set.
    if (params.starts_with('?')) {
      if (params != "?25" && params != "?7" && params != "?1000" && params != "?1006")
        return sequence;
      if (final != 'h' && final != 'l') return sequence;
    } else if (final == 'm') {
      std::size_t at = 0;
      // Each ';'-separated number is checked; empty parameters count as 0, a reset. For "1;31" the
      // loop reads 1, then 31, then `at` becomes 5, past the size of 4, and it stops.
      while (at <= params.size()) {
        const std::size_t next = std::min(params.find(';', at), params.size());
        const int n = params.empty() ? 0 : std::stoi(params.substr(at, next - at));
        if (!(n == 0 || n == 1 || n == 5 || n == 7 || (n >= 30 && n <= 37) ||
              (n >= 40 && n <= 47)))
          return sequence;
        at = next + 1;
      }
    } else if (final == 'n') {
      if (params != "6") return sequence;  // the cursor position: how the link is paced
    } else if (std::string_view("HABCDJK").find(final) == std::string_view::npos) {
      return sequence;
    }
    // The loop's ++i then steps past the final byte.
    i = end;
  }
  return {};
}

}  // namespace appgen::testing
