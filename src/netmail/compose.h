#pragma once
// The text of an application's netmail: kludges, then the application's lines in a form
// no tosser takes for its own controls.

#include <cstdint>
#include <ctime>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "netmail/address.h"

namespace appgen {

// A line of the message's text, safe to carry: NUL, CR and LF anywhere, and 01h at the
// start, become visible stand-ins (^@ ^M ^J ^A); a line that a tosser would take for a
// control line (AREA: or SEEN-BY: at its start) gets a space before it. Every other
// byte, code page 437 included, stays as it is.
std::string SafeTextLine(std::string_view line);

// A name or subject for a header field: every control byte (below 20h) as its stand-in,
// then cut to `most` bytes.
std::string SafeHeaderText(std::string_view text, std::size_t most);

struct KludgeFacts {
  FtnAddress from;
  FtnAddress to;
  std::uint32_t serial = 0;   // the MSGID's unique number
  long utcOffsetSeconds = 0;  // local time's offset east of UTC
  std::string programId;      // "appgen 1.1.0"
  std::string replyTo = {};   // a reply's: the MSGID of the message it answers
};

// ^AINTL, ^AFMPT / ^ATOPT for points, ^AMSGID, ^AREPLY for a reply, ^ATZUTC, ^ACHRS,
// ^APID: each line ended by CR.
std::string Kludges(const KludgeFacts& facts);

// The value of the first kludge line ^ANAME in a message's text (the name followed by
// ':' or a space, the value trimmed of spaces); nothing when the text has none.
std::optional<std::string> FindKludge(std::string_view text, std::string_view name);

// The lines of a message's text, each ended by CR (a last line without one counts),
// without its kludge lines: the text as a person reads it.
std::vector<std::string> BodyLines(std::string_view text);

// "0100", "-0500" (a positive offset has no sign).
std::string TzutcOffset(long utcOffsetSeconds);

}  // namespace appgen
