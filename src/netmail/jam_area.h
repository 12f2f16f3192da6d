#pragma once
// A JAM message area read back: the headers file (`AREA.jhr`) and the texts file
// (`AREA.jdt`) a tosser such as crashmail writes, as BBS packages' readers read them.
// Only reading: the area is never changed (no lastread, no times-read count).

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

inline constexpr std::size_t kJamFixedHeaderSize = 1024;
inline constexpr std::size_t kJamMessageHeaderSize = 76;

// Message attributes (the first attribute word).
namespace jam_attribute {
inline constexpr std::uint32_t kLocal = 0x00000001;
inline constexpr std::uint32_t kPrivate = 0x00000004;
inline constexpr std::uint32_t kFileAttached = 0x00002000;
inline constexpr std::uint32_t kDeleted = 0x80000000;
}  // namespace jam_attribute

struct JamMessage {
  std::uint32_t number = 0;  // the area's message number
  std::string fromName;      // bytes as stored, in the message's character set
  std::string toName;
  std::string subject;
  std::string fromAddress;   // as the subfields hold them, e.g. "93:100/2"
  std::string toAddress;
  std::time_t written = 0;   // seconds since 1970 counted in the writer's local time
  std::uint32_t attributes = 0;
  // The message's kludges in their FTN form without the leading 01h: "MSGID: …",
  // "REPLY: …", "PID: …", "TZUTC: …", "FLAGS …" and each further kludge as stored.
  std::vector<std::string> kludges;
  std::string text;          // the body, each line ended by CR
};

struct JamArea {
  std::vector<JamMessage> messages;  // in the headers file's order; deleted ones left out
  // One sentence each for what could not be read; reading stops at a header that is not
  // one, since nothing after it can be found again.
  std::vector<std::string> problems;
};

// Reads an area from the bytes of its headers and texts files. Never throws on bad
// bytes: what cannot be read is a problem, the rest is read.
JamArea ReadJamArea(std::string_view headers, std::string_view texts);

}  // namespace appgen
