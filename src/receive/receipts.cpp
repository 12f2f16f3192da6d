/*
 * Answers a query after an application's receipt with its state as JSON. AnswerReceiptQuery checks
 * the query's form and takes a slot in a rate file of misses. It then asks the caller's lookup for
 * the receipt's state and gives the slot back when one was found, so only unknown receipts count
 * against an address. StateOfRecord turns a journal record into such a state, and StateJson and
 * JsonString write it.
 */
#include "receive/receipts.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "receive/rate_limit.h"

namespace appgen {

namespace {

constexpr std::string_view kReceiptKey = "receipt=";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Answer Plain(int status, std::string sentence) { return {status, std::move(sentence), {}}; }

// Empty text is written as JSON null, so a time or field not set shows as null rather than as an
// empty string.
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

// The query must be `receipt=` and exactly kReceiptDigits hex digits, nothing before or after.
// Digits are lower-cased, so a receipt written in capitals finds the same record.
std::optional<std::string> ReceiptInQuery(std::string_view query) {
  if (!query.starts_with(kReceiptKey)) return std::nullopt;
  const std::string_view value = query.substr(kReceiptKey.size());
  if (value.size() != kReceiptDigits) return std::nullopt;
  std::string receipt;
  for (const char c : value) {
    if (HexDigit(c) < 0) return std::nullopt;
    receipt += "0123456789abcdef"[HexDigit(c)];
  }
  return receipt;
}

// Every pair of characters is compared and the differences OR-ed together with no early return, so
// the time taken does not depend on where two receipts first differ.
bool SameReceipt(std::string_view a, std::string_view b) {
  if (a.size() != kReceiptDigits || b.size() != kReceiptDigits) return false;
  unsigned difference = 0;
  for (std::size_t k = 0; k < kReceiptDigits; ++k)
    difference |= static_cast<unsigned char>(a[k]) ^ static_cast<unsigned char>(b[k]);
  return difference == 0;
}

const JournalRecord* RecordOfReceipt(const std::vector<JournalRecord>& records, std::string_view receipt) {
  // Goes through every record rather than stopping at a match, for the same reason; the first
  // record that matches is returned.
  const JournalRecord* found = nullptr;
  for (const JournalRecord& record : records) {
    const bool same = SameReceipt(record.receipt, receipt);
    if (same && !found) found = &record;
  }
  return found;
}

std::string UtcTime(std::time_t when) {
  // A time of 0 gives an empty string, which JsonOrNull writes as null; 86400 gives
  // 1970-01-02T00:00:00Z.
  if (when == 0) return {};
  std::tm utc{};
  gmtime_r(&when, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

ReceiptState StateOfRecord(const JournalRecord& record) {
  // The sent time is shown only when the record's state is Sent. The answer comes from ReplyInFile
  // on the collected answer's file.
  ReceiptState state{record.receipt, UtcTime(record.storedAt),
                     record.state == ApplicationState::Sent ? UtcTime(record.sentAt) : std::string(), std::nullopt};
  if (record.answer) state.answer = ReplyInFile(record.answer->file);
  return state;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': json += "\\\""; break;
      case '\\': json += "\\\\"; break;
      case '\n': json += "\\n"; break;
      case '\r': json += "\\r"; break;
      case '\t': json += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          std::array<char, 8> escaped{};
          std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
          json += escaped.data();
        } else {
          json += c;
        }
    }
  }
  return json + "\"";
}

std::string StateJson(const ReceiptState& state) {
  // In the answered object, date, subject and text are always strings, while node and nodelistLine
  // are null when empty.
  std::string json = "{\"arrived\":" + JsonOrNull(state.arrived) + ",\"sent\":" + JsonOrNull(state.sent) +
                     ",\"answered\":";
  if (!state.answer) return json + "null}";
  const ReplyText& answer = *state.answer;
  return json + "{\"date\":" + JsonString(answer.date) + ",\"subject\":" + JsonString(answer.subject) +
         ",\"text\":" + JsonString(answer.text) + ",\"node\":" + JsonOrNull(answer.node) +
         ",\"nodelistLine\":" + JsonOrNull(answer.nodelistLine) + "}}";
}

Answer AnswerReceiptQuery(const CgiRequest& request, const std::filesystem::path& misses,
                          const ReceiptLookup& lookup, std::time_t now) {
  const std::optional<std::string> receipt = ReceiptInQuery(request.query);
  // A malformed query is refused before any slot is taken, so it never counts as a miss.
  if (!receipt)
    return Plain(400, "Ask after an application with ?receipt= and the 32 hex digits its page was given.");
  RateDecision decision;
  try {
    // The slot is taken before the lookup, so an address at its limit of misses is refused even
    // for a receipt that exists.
    decision = TakeRateSlot(misses, request.remoteAddress, kMostReceiptMissesPerHour, now);
  } catch (const std::system_error&) {
    return Plain(503, "The application's state cannot be looked up now; please try again later.");
  }
  if (!decision.slot) {
    Answer answer = Plain(429, "Too many unknown receipts have come from your address in the last hour; "
                               "please try again later.");
    answer.headers.emplace_back(std::string(kRetryAfterHeader), std::to_string(decision.retryAfter));
    return answer;
  }
  std::optional<ReceiptState> state;
  try {
    state = lookup(*receipt);
  } catch (const std::exception&) {
    return Plain(503, "The application's state cannot be looked up now; please try again later.");
  }
  // An unknown receipt keeps its slot and counts as one miss; so does a lookup that threw.
  if (!state) return Plain(404, "This hub holds no application with that receipt.");
  // Only unknown receipts count against the address.
  try {
    // A failure to give the slot back is passed over: the state is still answered, and the slot
    // counts as a miss until it leaves the window.
    GiveBackRateSlot(misses, *decision.slot, now);
  } catch (const std::system_error&) {
  }
  Answer answer{200, StateJson(*state), {}};
  answer.contentType = "application/json";
  return answer;
}

}  // namespace appgen
