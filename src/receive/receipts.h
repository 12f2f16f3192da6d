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

// The state whose receipt is `receipt`, each compared in full; nothing when none is.
std::optional<ReceiptState> FindReceiptState(const std::vector<ReceiptState>& states, std::string_view receipt);

// {"arrived":"…","sent":"…"|null,"answered":null|{"date","subject","text","node","nodelistLine"}}
std::string StateJson(const ReceiptState& state);

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// Answers a GET: 400 for a query that is not one receipt, 429 when the sender address
// has asked after kMostReceiptMissesPerHour unknown receipts in the last hour (counted in
// the state file `misses`), 404 for a receipt the hub does not hold, else 200 with the
// state as JSON. `states` is called only for a well-formed receipt from an address that
// may ask.
Answer AnswerReceiptQuery(const CgiRequest& request, const std::filesystem::path& misses,
                          const std::function<std::vector<ReceiptState>()>& states, std::time_t now);

}  // namespace appgen
