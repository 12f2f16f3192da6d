/*
 * Builds and reads the text part of a netmail message, where lines end in CR and control lines
 * start with 01h. Going out, Kludges writes the 01h lines and SafeTextLine makes each body line
 * safe to follow them. Coming in, FindKludge and BodyLines split the same text apart through
 * ForEachLine, and because a line passed through SafeTextLine never starts with 01h, it is never
 * read back as a kludge.
 */
#include "netmail/compose.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace appgen {

namespace {

// A kludge's value is one line; an answered MSGID is short (FTS-0009 allows 72 bytes in
// all, a little more here for a domain).
constexpr std::size_t kMostKludgeValue = 120;

std::string_view TrimmedSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Calls `each` with every line of `text` (CR ended, a last line without one included).
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  // Empty text gives no calls. A CR at the very end adds no empty last line, so "a\r" and "a" both
  // yield just "a", while "a\r\r" yields "a" and then an empty line.
  while (!text.empty()) {
    const std::size_t end = text.find('\r');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void StandIn(std::string& out, unsigned char control) {
  out += '^';
  // Adding 40h turns 00h, 01h, 0Ah and 0Dh into '@', 'A', 'J' and 'M'.
  out += static_cast<char>(control + 0x40);
}

}  // namespace

std::string SafeTextLine(std::string_view line) {
  std::string out;
  if (line.starts_with("AREA:") || line.starts_with("SEEN-BY:")) out += ' ';
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == 0x00 || byte == '\r' || byte == '\n' || (byte == 0x01 && i == 0)) {
      StandIn(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string SafeHeaderText(std::string_view text, std::size_t most) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      StandIn(out, byte);
    } else {
      out += c;
    }
  }
  if (out.size() > most) out.resize(most);
  return out;
}

std::string TzutcOffset(long utcOffsetSeconds) {
  const long minutes = std::labs(utcOffsetSeconds) / 60;
  std::array<char, 16> text{};
  // Example: -18000 seconds is 300 minutes, which gives "-0500". The % 100 keeps the hours to two
  // digits.
  std::snprintf(text.data(), text.size(), "%s%02ld%02ld", utcOffsetSeconds < 0 ? "-" : "",
                (minutes / 60) % 100, minutes % 60);
  return text.data();
}

std::string Kludges(const KludgeFacts& facts) {
  std::string out;
  const auto line = [&](const std::string& text) { out += '\x01' + text + '\r'; };
  line("INTL " + FormatNodeAddress(facts.to) + ' ' + FormatNodeAddress(facts.from));
  if (facts.from.point != 0) line("FMPT " + std::to_string(facts.from.point));
  if (facts.to.point != 0) line("TOPT " + std::to_string(facts.to.point));
  std::array<char, 16> serial{};
  std::snprintf(serial.data(), serial.size(), "%08x", static_cast<unsigned>(facts.serial));
  line("MSGID: " + FormatFtnAddress(facts.from) + ' ' + serial.data());
  if (!facts.replyTo.empty()) line("REPLY: " + SafeHeaderText(facts.replyTo, kMostKludgeValue));
  line("TZUTC: " + TzutcOffset(facts.utcOffsetSeconds));
  line("CHRS: CP437 2");
  line("PID: " + facts.programId);
  return out;
}

std::optional<std::string> FindKludge(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  ForEachLine(text, [&](std::string_view line) {
    // The size check asks for room for 01h, the name and one separator, so line.front() still has
    // a byte to read after both prefixes are removed. Once a value is found, later matches are
    // ignored.
    if (found || line.size() < name.size() + 2 || line[0] != '\x01') return;
    line.remove_prefix(1);
    if (!line.starts_with(name)) return;
    line.remove_prefix(name.size());
    if (line.front() != ':' && line.front() != ' ') return;
    found = std::string(TrimmedSpaces(line.substr(1)));
  });
  return found;
}

std::vector<std::string> BodyLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.starts_with('\x01')) lines.emplace_back(line);
  });
  return lines;
}

}  // namespace appgen
