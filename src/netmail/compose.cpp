#include "netmail/compose.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace appgen {

namespace {

void StandIn(std::string& out, unsigned char control) {
  out += '^';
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
  line("TZUTC: " + TzutcOffset(facts.utcOffsetSeconds));
  line("CHRS: CP437 2");
  line("PID: " + facts.programId);
  return out;
}

}  // namespace appgen
