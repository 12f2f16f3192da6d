#pragma once
// Asking after an application by its receipt: the 128 random bits (32 hex digits) the
// receiver's 201 gave the page. `GET ?receipt=HEX` answers, as JSON, when the application
// arrived, when it was sent on, and the coordinator's answer once it has come back. A
// receipt is only ever compared, in constant time, against the ones the hub holds:
// nothing is listed, and an address that asks after too many unknown receipts is told
// to wait.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receive/journal.h"
#include "receive/receiver.h"
#include "receive/replies.h"

namespace appgen {

inline constexpr std::size_t kReceiptDigits = 32;
inline constexpr std::string_view kReceiptMissesFile = ".appgen-receipt-misses";
// Unknown receipts one address may ask after in an hour: a page asks only after its own,
// and 2^128 receipts are not found by asking.
inline constexpr int kMostReceiptMissesPerHour = 30;

// The receipt a query string asks after ("receipt=HEX", in either case), in lower case;
// nothing when the query is anything else.
std::optional<std::string> ReceiptInQuery(std::string_view query);

// Whether two receipts are the same, in a time that does not depend on where they differ.
bool SameReceipt(std::string_view a, std::string_view b);

// What the hub knows of one application.
struct ReceiptState {
  std::string receipt;
  std::string arrived;  // "2026-12-14T10:00:00Z"
  std::string sent;     // as `arrived`; empty while it is pending
  std::optional<ReplyText> answer;
};

// The record whose receipt is `receipt`, every record's compared in full, so that the time
// taken says nothing about which (if any) matched; null when none does.
const JournalRecord* RecordOfReceipt(const std::vector<JournalRecord>& records, std::string_view receipt);

// What a page is told of an application: when it arrived and was sent, and the answer as
// the reply kept in the store reads (none while there is none, or it cannot be read).
ReceiptState StateOfRecord(const JournalRecord& record);

// "2026-12-14T09:00:00Z"; empty for 0.
std::string UtcTime(std::time_t when);

// {"arrived":"…","sent":"…"|null,"answered":null|{"date","subject","text","node","nodelistLine"}}
std::string StateJson(const ReceiptState& state);

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// Answers a GET: 400 for a query that is not one receipt, 429 when the sender address
// has asked after kMostReceiptMissesPerHour unknown receipts in the last hour (counted in
// the state file `misses`), 404 for a receipt `lookup` does not find, else 200 with the
// state as JSON. `lookup` is called only for a well-formed receipt from an address that
// may ask; it may throw std::exception (503).
using ReceiptLookup = std::function<std::optional<ReceiptState>(std::string_view receipt)>;
Answer AnswerReceiptQuery(const CgiRequest& request, const std::filesystem::path& misses,
                          const ReceiptLookup& lookup, std::time_t now);

}  // namespace appgen
