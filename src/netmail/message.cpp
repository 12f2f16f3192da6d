/*
 * Lays out a netmail message in the two byte forms a tosser or mailer takes, and reads the stored
 * form back. StoredMessageBytes writes a 190-byte header of fixed fields and little-endian words,
 * followed by the NUL-ended text. PacketBytes writes a 58-byte Type 2+ packet header, then one
 * packed message with variable NUL-ended fields, then the packet's end word. ReadStoredMessage
 * reads the same offsets, then lets the text's INTL, FMPT and TOPT kludges override the header's
 * zones and points.
 */
#include "netmail/message.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "netmail/compose.h"

namespace appgen {

namespace {

// Unassigned product code (FTSC's "no product code" value).
constexpr std::uint16_t kProductCode = 0x00FE;
constexpr std::uint8_t kRevisionMajor = 1;
constexpr std::uint8_t kRevisionMinor = 1;

// Low byte first, as for every word in both layouts.
void Word(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// `text` cut to `field` - 1 bytes, then its NUL, padded with NULs to the field's size.
void Fixed(std::string& out, std::string_view text, std::size_t field) {
  const std::string_view kept = text.substr(0, std::min(text.size(), field - 1));
  out += kept;
  // kept is at most field - 1 bytes, so at least one NUL always follows: "Sysop" in a 36-byte
  // field becomes 5 bytes and 31 NULs.
  out.append(field - kept.size(), '\0');
}

// `text` cut to `field` - 1 bytes and its NUL, as a packed message's variable fields.
void Ended(std::string& out, std::string_view text, std::size_t field) {
  // Unlike Fixed there is no padding: the field takes the kept bytes plus one NUL, up to `field`
  // bytes in all.
  out += text.substr(0, std::min(text.size(), field - 1));
  out += '\0';
}

// A NUL inside a text ends it early; the message's text has none by construction.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

std::uint16_t WordAt(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

std::string FieldAt(std::string_view bytes, std::size_t offset, std::size_t size) {
  return std::string(UpToNul(bytes.substr(offset, size)));
}

std::optional<std::uint16_t> PointKludge(std::string_view text, std::string_view name) {
  const auto value = FindKludge(text, name);
  // Only 1 to 5 digits are accepted, so stoul cannot throw. "70000" passes the digit test but
  // fails the range check below, and a rejected value leaves the header's point as it is.
  if (!value || value->empty() || value->size() > 5 ||
      value->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long point = std::stoul(*value);
  if (point > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(point);
}

}  // namespace

std::string FtnDate(const std::tm& when) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<char, 32> text{};
  // Each number is taken modulo 100, so for in-range tm values the text is 19 characters
  // (two-digit fields, two spaces before the time) and, with its NUL, fills the 20-byte date
  // field.
  std::snprintf(text.data(), text.size(), "%02d %s %02d  %02d:%02d:%02d", when.tm_mday % 100,
                kMonths[static_cast<std::size_t>(when.tm_mon % 12)], when.tm_year % 100,
                when.tm_hour % 100, when.tm_min % 100, when.tm_sec % 100);
  return text.data();
}

std::string StoredMessageBytes(const NetmailMessage& message) {
  std::string out;
  Fixed(out, UpToNul(message.fromName), kNameField);
  Fixed(out, UpToNul(message.toName), kNameField);
  Fixed(out, UpToNul(message.subject), kSubjectField);
  Fixed(out, FtnDate(message.written), kDateField);
  Word(out, 0);  // times read
  Word(out, message.to.node);
  Word(out, message.from.node);
  Word(out, 0);  // cost
  Word(out, message.from.net);
  Word(out, message.to.net);
  Word(out, message.to.zone);
  Word(out, message.from.zone);
  Word(out, message.to.point);
  Word(out, message.from.point);
  Word(out, 0);  // reply to
  // Attributes sit at offset 186, after the words from 164 on. ReadStoredMessage reads the same
  // offsets, so the two must change together.
  Word(out, message.attributes);
  Word(out, 0);  // next reply
  out += UpToNul(message.text);
  out += '\0';
  return out;
}

std::string PacketBytes(const NetmailMessage& message, const std::tm& created) {
  const FtnAddress& from = message.from;
  const FtnAddress& to = message.to;
  const bool fromPoint = from.point != 0;
  std::string out;
  Word(out, from.node);
  Word(out, to.node);
  Word(out, static_cast<std::uint16_t>(created.tm_year + 1900));
  // The month is written as tm_mon, counted from 0.
  Word(out, static_cast<std::uint16_t>(created.tm_mon));
  Word(out, static_cast<std::uint16_t>(created.tm_mday));
  Word(out, static_cast<std::uint16_t>(created.tm_hour));
  Word(out, static_cast<std::uint16_t>(created.tm_min));
  Word(out, static_cast<std::uint16_t>(created.tm_sec));
  Word(out, 0);  // baud
  Word(out, 2);  // packet type
  // From a point, the header's net is 0xFFFF and the real net goes in the auxiliary net word
  // below.
  Word(out, fromPoint ? 0xFFFF : from.net);
  Word(out, to.net);
  out += static_cast<char>(kProductCode & 0xFF);
  out += static_cast<char>(kRevisionMajor);
  out.append(8, '\0');  // password
  Word(out, from.zone);
  Word(out, to.zone);
  Word(out, fromPoint ? from.net : 0);  // auxiliary net: the point's own net
  // Bytes 00h and 01h are the capability word 0001h byte-swapped, matching the word written below
  // as Type 2+.
  out += '\x00';                        // capability word's copy, byte-swapped
  out += '\x01';
  out += static_cast<char>(kProductCode >> 8);
  out += static_cast<char>(kRevisionMinor);
  Word(out, 0x0001);  // capability word: Type 2+
  Word(out, from.zone);
  Word(out, to.zone);
  Word(out, from.point);
  Word(out, to.point);
  out.append(4, '\0');  // product data
  // The packed message.
  Word(out, 0x0002);
  // The packed message carries no zone or point; those travel in the packet header and in the
  // text's INTL, FMPT and TOPT kludges.
  Word(out, from.node);
  Word(out, to.node);
  Word(out, from.net);
  Word(out, to.net);
  Word(out, message.attributes);
  Word(out, 0);  // cost
  Fixed(out, FtnDate(message.written), kDateField);
  Ended(out, UpToNul(message.toName), kNameField);
  Ended(out, UpToNul(message.fromName), kNameField);
  Ended(out, UpToNul(message.subject), kSubjectField);
  out += UpToNul(message.text);
  out += '\0';
  Word(out, 0);  // end of packet
  return out;
}

std::optional<StoredMessage> ReadStoredMessage(std::string_view bytes, std::string& problem) {
  if (bytes.size() < kStoredHeaderSize) {
    problem = "It is " + std::to_string(bytes.size()) + " bytes long, shorter than a message's " +
              std::to_string(kStoredHeaderSize) + "-byte header.";
    return std::nullopt;
  }
  StoredMessage message;
  message.fromName = FieldAt(bytes, 0, kNameField);
  message.toName = FieldAt(bytes, 36, kNameField);
  message.subject = FieldAt(bytes, 72, kSubjectField);
  message.date = FieldAt(bytes, 144, kDateField);
  message.to.node = WordAt(bytes, 166);
  message.from.node = WordAt(bytes, 168);
  message.from.net = WordAt(bytes, 172);
  message.to.net = WordAt(bytes, 174);
  message.to.zone = WordAt(bytes, 176);
  message.from.zone = WordAt(bytes, 178);
  message.to.point = WordAt(bytes, 180);
  message.from.point = WordAt(bytes, 182);
  message.attributes = WordAt(bytes, 186);
  message.text = std::string(UpToNul(bytes.substr(kStoredHeaderSize)));
  // INTL holds the destination first, then the origin, as Kludges writes it. Without a space the
  // origin is missing and the message is refused.
  if (const auto intl = FindKludge(message.text, "INTL")) {
    const std::size_t space = intl->find(' ');
    std::string unused;
    const auto to = ParseFtnAddress(std::string_view(*intl).substr(0, space), unused);
    const auto from = space == std::string::npos
                          ? std::nullopt
                          : ParseFtnAddress(std::string_view(*intl).substr(space + 1), unused);
    if (!to || !from) {
      problem = "Its INTL line does not name two addresses.";
      return std::nullopt;
    }
    message.to.zone = to->zone;
    message.from.zone = from->zone;
  }
  if (const auto point = PointKludge(message.text, "FMPT")) message.from.point = *point;
  if (const auto point = PointKludge(message.text, "TOPT")) message.to.point = *point;
  return message;
}

}  // namespace appgen
