/*
 * Parses a JAM area from the raw bytes of its headers and texts files without writing anything
 * back. ReadJamArea skips the 1024-byte area header, then walks the 76-byte message headers one
 * after another, each followed by its subfields. ReadSubfields maps the known subfields onto a
 * JamMessage and turns the kludge-like ones back into FTN kludge text. The body is then cut from
 * the texts file at the header's offset. All numbers are read little-endian.
 */
#include "netmail/jam_area.h"

namespace appgen {

namespace {

constexpr std::string_view kSignature("JAM\0", 4);
constexpr std::size_t kSubfieldHeaderSize = 8;

// Subfield identifiers.
enum class Subfield : std::uint32_t {
  OriginAddress = 0,
  DestinationAddress = 1,
  SenderName = 2,
  ReceiverName = 3,
  MsgId = 4,
  ReplyId = 5,
  Subject = 6,
  ProgramId = 7,
  FtsKludge = 2000,
  Flags = 2003,
  TimeZone = 2004,
};

std::uint32_t Word32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return value;
}

std::uint16_t Word16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Fills in `message` from its subfields; false when one runs past their end.
bool ReadSubfields(std::string_view fields, JamMessage& message) {
  std::size_t at = 0;
  while (at < fields.size()) {
    if (fields.size() - at < kSubfieldHeaderSize) return false;
    // The identifier is two 16-bit words, low then high, joined into one 32-bit value; the size
    // follows as a 32-bit word.
    const auto id = static_cast<Subfield>(Word16(fields, at) | std::uint32_t{Word16(fields, at + 2)} << 16);
    const std::uint32_t size = Word32(fields, at + 4);
    at += kSubfieldHeaderSize;
    // The size is compared against the bytes left rather than computing at + size, so a huge size
    // cannot wrap the sum.
    if (size > fields.size() - at) return false;
    const std::string data(fields.substr(at, size));
    at += size;
    switch (id) {
      case Subfield::OriginAddress: message.fromAddress = data; break;
      case Subfield::DestinationAddress: message.toAddress = data; break;
      case Subfield::SenderName: message.fromName = data; break;
      case Subfield::ReceiverName: message.toName = data; break;
      case Subfield::Subject: message.subject = data; break;
      case Subfield::MsgId: message.kludges.push_back("MSGID: " + data); break;
      case Subfield::ReplyId: message.kludges.push_back("REPLY: " + data); break;
      case Subfield::ProgramId: message.kludges.push_back("PID: " + data); break;
      case Subfield::TimeZone: message.kludges.push_back("TZUTC: " + data); break;
      case Subfield::Flags: message.kludges.push_back("FLAGS " + data); break;
      case Subfield::FtsKludge: message.kludges.push_back(data); break;
      default: break;  // trace, seen-by, path, enclosed files: not shown
    }
  }
  return true;
}

}  // namespace

JamArea ReadJamArea(std::string_view headers, std::string_view texts) {
  JamArea area;
  if (headers.size() < kJamFixedHeaderSize) {
    area.problems.push_back("The headers file is " + std::to_string(headers.size()) +
                            " bytes long, shorter than JAM's " + std::to_string(kJamFixedHeaderSize) +
                            "-byte area header.");
    return area;
  }
  if (headers.substr(0, 4) != kSignature) {
    area.problems.push_back("The headers file does not start with JAM's signature.");
    return area;
  }
  std::size_t at = kJamFixedHeaderSize;
  // A broken header stops the walk, because the next header's place depends on this one's subfield
  // length. A problem confined to one message only skips that message.
  while (at < headers.size()) {
    const std::string where = "The message header at byte " + std::to_string(at);
    if (headers.size() - at < kJamMessageHeaderSize) {
      area.problems.push_back(where + " is cut short by the end of the file.");
      break;
    }
    if (headers.substr(at, 4) != kSignature) {
      area.problems.push_back(where + " has no JAM signature; the rest of the file is passed over.");
      break;
    }
    // Within the 76-byte header, the subfield length is at 8, the written time at 36, the message
    // number at 48, the attributes at 52, and the text offset and length at 60 and 64.
    const std::uint32_t fieldsSize = Word32(headers, at + 8);
    const std::size_t fieldsAt = at + kJamMessageHeaderSize;
    if (fieldsSize > headers.size() - fieldsAt) {
      area.problems.push_back(where + " has subfields running past the end of the file.");
      break;
    }
    JamMessage message;
    message.written = static_cast<std::time_t>(Word32(headers, at + 36));
    message.number = Word32(headers, at + 48);
    message.attributes = Word32(headers, at + 52);
    const std::uint32_t textAt = Word32(headers, at + 60);
    const std::uint32_t textSize = Word32(headers, at + 64);
    const bool fieldsRead = ReadSubfields(headers.substr(fieldsAt, fieldsSize), message);
    // at is advanced before the deleted check, so a deleted message's subfields are stepped over
    // and the message is left out silently, even if its subfields were bad.
    at = fieldsAt + fieldsSize;
    if (message.attributes & jam_attribute::kDeleted) continue;
    const std::string which = "Message " + std::to_string(message.number);
    if (!fieldsRead) {
      area.problems.push_back(which + " has a subfield running past its header; passed over.");
      continue;
    }
    // textAt is checked on its own first, so texts.size() - textAt cannot wrap. A message whose
    // text is out of range is kept with an empty body.
    if (textAt > texts.size() || textSize > texts.size() - textAt) {
      area.problems.push_back(which + "'s text (" + std::to_string(textSize) + " bytes at " +
                              std::to_string(textAt) + ") lies outside the texts file; shown without it.");
    } else {
      message.text = std::string(texts.substr(textAt, textSize));
    }
    area.messages.push_back(std::move(message));
  }
  return area;
}

}  // namespace appgen
