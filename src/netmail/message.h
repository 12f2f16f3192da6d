#pragma once
// A netmail message as both FTN forms carry it: the FTS-0001 stored message (N.msg) and
// the message packed in a Type 2+ packet.

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "netmail/address.h"

namespace appgen {

// Message attributes (FTS-0001).
namespace attribute {
inline constexpr std::uint16_t kPrivate = 0x0001;
inline constexpr std::uint16_t kFileAttached = 0x0010;
inline constexpr std::uint16_t kKillSent = 0x0080;
inline constexpr std::uint16_t kLocal = 0x0100;
}  // namespace attribute

// Field sizes with their NUL.
inline constexpr std::size_t kNameField = 36;
inline constexpr std::size_t kSubjectField = 72;
inline constexpr std::size_t kDateField = 20;

inline constexpr std::size_t kStoredHeaderSize = 190;
inline constexpr std::size_t kPacketHeaderSize = 58;

// Something the netmail could not be written for: what and where, in one sentence.
class NetmailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct NetmailMessage {
  std::string fromName;  // cut to their fields when written
  std::string toName;
  std::string subject;
  FtnAddress from;
  FtnAddress to;
  std::uint16_t attributes = 0;
  std::tm written{};  // local time
  std::string text;   // kludges and body, each line ended by CR; no NUL
};

// "DD Mon YY  HH:MM:SS", the stored form of a date (19 characters).
std::string FtnDate(const std::tm& when);

// The stored message: its 190-byte header, the text and the closing NUL.
std::string StoredMessageBytes(const NetmailMessage& message);

// A Type 2+ packet holding the one message, made at `created` (local time), from the
// message's origin to its destination, with no packet password.
std::string PacketBytes(const NetmailMessage& message, const std::tm& created);

// A stored message read back from its bytes.
struct StoredMessage {
  std::string fromName;
  std::string toName;
  std::string subject;
  std::string date;  // as written, "DD Mon YY  HH:MM:SS" when the writer kept the form
  FtnAddress from;   // the header's net/node, with the zones of ^AINTL (else the
  FtnAddress to;     // header's) and the points of ^AFMPT and ^ATOPT
  std::uint16_t attributes = 0;
  std::string text;  // kludges and body, up to the closing NUL
};

// Reads a stored message (N.msg): the 190-byte header, each name field up to its NUL
// (or its end), the text up to its NUL (or the end of the bytes). Nothing, with
// `problem` set to one sentence, when the bytes are shorter than the header or an
// ^AINTL names addresses that do not parse.
std::optional<StoredMessage> ReadStoredMessage(std::string_view bytes, std::string& problem);

}  // namespace appgen
