#pragma once
// The coordinator's answers to applications, as they come back to the hub: stored
// netmail messages in the hub tosser's netmail folder whose REPLY kludge names the MSGID
// an application was sent with. Each is read into what the applicant's page shows: the
// date, the subject and the text in UTF-8 and, for an acceptance, the node number and
// the nodelist line the coordinator's reply gives.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/message.h"

namespace appgen {

struct ReplyText {
  std::string replyTo;       // the MSGID of the application it answers
  std::string msgid;         // the reply's own MSGID (empty where it has none)
  std::string date;          // "2026-12-14T10:02:00+01:00" (the offset only where TZUTC gives it)
  std::string subject;       // UTF-8
  std::string text;          // UTF-8, the body without kludges, lines ended by LF
  std::string node;          // an acceptance's "93:100/6", else empty
  std::string nodelistLine;  // an acceptance's line for the nodelist, else empty
  std::filesystem::path file = {};  // the stored message it was read from, where it was
};

// The answer a stored message carries: nothing when it has no REPLY kludge.
std::optional<ReplyText> ReplyInMessage(const StoredMessage& message);

// "14 Dec 26  10:02:00" (and a TZUTC of "0100") as "2026-12-14T10:02:00+01:00"; the
// date as written when it does not have the stored form.
std::string IsoDate(std::string_view ftnDate, std::string_view tzutc);

// The answer the stored message in `file` carries: nothing when it cannot be read, is
// larger than any reply, or has no REPLY kludge.
std::optional<ReplyText> ReplyInFile(const std::filesystem::path& file);

// The answers among the stored messages (N.msg) of `folder` addressed to `hub`, in the
// order of their numbers; messages that cannot be read are passed over. Throws
// std::filesystem::filesystem_error when the folder cannot be read.
std::vector<ReplyText> RepliesInFolder(const std::filesystem::path& folder, const FtnAddress& hub);

}  // namespace appgen
