#pragma once
// The coordinator's answer to an application, as netmail through the netmail module:
// to the applicant's own address where answer 10 holds a usable one, else to the
// applicant's name at the system the application came from; with a REPLY kludge naming
// the application's MSGID.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inbox/store.h"
#include "netmail/address.h"
#include "netmail/delivery.h"

namespace appgen::inbox {

struct ReplyPlan {
  NetmailRoute route = NetmailRoute::Folder;
  std::filesystem::path folder;  // the coordinator's netmail folder or outbound
  FtnAddress from;               // the coordinator
  std::string fromName;
  std::string programId;
};

struct ReplyOutcome {
  std::string summary;  // one sentence: what was written where
  std::string msgid;    // the reply's own
};

// The default texts, which the settings' accept-text and decline-text replace.
std::string DefaultAcceptText();
std::string DefaultDeclineText();

// Answer 10 as an address, read with the blanks around it trimmed (as the hub's
// receiver reads it) and without a domain; nothing when it is not one.
std::optional<FtnAddress> OwnAddress(const ApplicationAnswers& answers);

// Where the reply goes: the address and whether it is answer 10's. Nothing, with
// `problem` set, when neither answer 10 nor the message it came in gives one.
std::optional<FtnAddress> ReplyAddress(const Entry& entry, std::string& problem);

// Writes the reply with `text` (UTF-8 lines, shown in code page 437) and, for an
// acceptance, `acceptedLines` after it. Throws NetmailError when it cannot be written.
ReplyOutcome WriteReply(const ReplyPlan& plan, const Entry& entry, const std::string& text);

}  // namespace appgen::inbox
