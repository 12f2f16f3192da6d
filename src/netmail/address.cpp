/*
 * Parses and formats FidoNet-style addresses. ParseFtnAddress first cuts off an "@domain" suffix
 * and checks it, then reads zone, net, node and an optional point with Field. Each call consumes
 * its digits and the stop character that follows them, so the next call starts on the next number.
 * The two formatters write the parsed fields back, leaving out a zero point and an empty domain.
 */
#include "netmail/address.h"

#include <charconv>

namespace appgen {

namespace {

constexpr std::size_t kMostDomainLength = 31;

bool DomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Reads a 16-bit decimal number at the start of `text` up to `stop` (or the end when
// `stop` is 0); advances `text` past the number and its stop character.
std::optional<std::uint16_t> Field(std::string_view& text, char stop, const char* name,
                                   std::string& problem) {
  // A stop of '\0' takes the rest of the text, so trailing junk such as "3x" reaches from_chars
  // and is refused as not a number.
  const std::size_t end = stop == '\0' ? text.size() : text.find(stop);
  if (end == std::string_view::npos) {
    problem = std::string("no '") + stop + "' after the " + name;
    return std::nullopt;
  }
  const std::string_view digits = text.substr(0, end);
  if (digits.empty()) {
    problem = std::string("the ") + name + " is missing";
    return std::nullopt;
  }
  unsigned value = 0;
  const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // This catches non-digits such as "1a", since from_chars stops early. A leading '+' or '-' is
  // refused outright.
  if (last != digits.data() + digits.size() || digits.front() == '+' || digits.front() == '-') {
    problem = std::string("the ") + name + " is not a number";
    return std::nullopt;
  }
  // "70000" parses fully but is over 0xFFFF; a number too large for `unsigned` ends at the same
  // message through from_chars' range error.
  if (error != std::errc{} || value > 0xFFFF) {
    problem = std::string("the ") + name + " is over 65535";
    return std::nullopt;
  }
  // For "2/3.4" with stop '/': `end` is 1, the value is 2, and `text` becomes "3.4". With stop
  // '\0' there is no stop character to skip.
  text.remove_prefix(stop == '\0' ? end : end + 1);
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<FtnAddress> ParseFtnAddress(std::string_view text, std::string& problem) {
  FtnAddress address;
  // Only the first '@' splits. A second '@' stays in the domain and fails DomainCharacter.
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) {
    const std::string_view domain = text.substr(at + 1);
    if (domain.empty() || domain.size() > kMostDomainLength) {
      problem = "the domain after '@' must have 1 to 31 characters";
      return std::nullopt;
    }
    for (const char c : domain) {
      if (!DomainCharacter(c)) {
        problem = "the domain may hold only letters, digits, '-', '_' and '.'";
        return std::nullopt;
      }
    }
    address.domain = std::string(domain);
    text = text.substr(0, at);
  }
  // This also catches "@domain" with nothing before it.
  if (text.empty()) {
    problem = "an address has the form zone:net/node, e.g. 1:2/3";
    return std::nullopt;
  }
  const auto zone = Field(text, ':', "zone", problem);
  if (!zone) return std::nullopt;
  // Only the zone must be non-zero; net, node and point may be 0.
  if (*zone == 0) {
    problem = "the zone must be 1 or more";
    return std::nullopt;
  }
  const auto net = Field(text, '/', "net", problem);
  if (!net) return std::nullopt;
  // The '.' is looked for only in what is left after the net. In "1:2/3.4" that is "3.4", so the
  // node stops at '.' and the point takes "4".
  const bool hasPoint = text.find('.') != std::string_view::npos;
  const auto node = Field(text, hasPoint ? '.' : '\0', "node", problem);
  if (!node) return std::nullopt;
  std::uint16_t point = 0;
  if (hasPoint) {
    const auto parsed = Field(text, '\0', "point", problem);
    if (!parsed) return std::nullopt;
    point = *parsed;
  }
  address.zone = *zone;
  address.net = *net;
  address.node = *node;
  address.point = point;
  return address;
}

std::string FormatNodeAddress(const FtnAddress& address) {
  return std::to_string(address.zone) + ':' + std::to_string(address.net) + '/' +
         std::to_string(address.node);
}

std::string FormatFtnAddress(const FtnAddress& address) {
  std::string text = FormatNodeAddress(address);
  // A point of 0 is omitted, so "1:2/3.0" formats back as "1:2/3".
  if (address.point != 0) text += '.' + std::to_string(address.point);
  if (!address.domain.empty()) text += '@' + address.domain;
  return text;
}

}  // namespace appgen
