// A stored netmail message from outside, read at the hub as the coordinator's answer to
// an application, and given to a page as JSON: the JSON never holds a raw control byte
// and every string in it is closed; a query read as a receipt is 32 lower-case hex
// digits or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "netmail/message.h"
#include "receive/receipts.h"
#include "receive/replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto receipt = ReceiptInQuery(bytes)) {
    if (receipt->size() != kReceiptDigits ||
        receipt->find_first_not_of("0123456789abcdef") != std::string::npos)
      std::abort();
  }
  std::string problem;
  const auto message = ReadStoredMessage(bytes, problem);
  if (!message) return 0;
  const auto answer = ReplyInMessage(*message);
  if (!answer) return 0;
  if (answer->replyTo.empty() || (answer->node.empty() && !answer->nodelistLine.empty())) std::abort();
  const std::string json = StateJson({"r", "a", "", *answer});
  bool inString = false;
  for (std::size_t k = 0; k < json.size(); ++k) {
    const auto byte = static_cast<unsigned char>(json[k]);
    if (byte < 0x20) std::abort();
    if (inString && json[k] == '\\') {
      ++k;
    } else if (json[k] == '"') {
      inString = !inString;
    }
  }
  if (inString || json.back() != '}') std::abort();
  return 0;
}
