// The hub's journal read back: whatever a full disk, a kill or a hand's edit left in the
// file, folding it never fails, each record is named by a receipt of its own, and a
// line written from any fields reads back as one line with those fields.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "receive/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::set<std::string> receipts;
  for (const JournalRecord& record : FoldJournal(input)) {
    if (!IsReceipt(record.receipt) || !receipts.insert(record.receipt).second) std::abort();
  }
  // The input as the fields of a failed sending, after a stored line.
  const std::string receipt(32, 'a');
  const std::string line =
      JournalLine({JournalEvent::Kind::Stored, receipt, 1, {"name", std::string(64, '0'), "192.0.2.7"}}) +
      JournalLine({JournalEvent::Kind::Failed, receipt, 2, {std::string(input)}});
  const auto records = FoldJournal(line);
  if (records.size() != 1 || records[0].state != ApplicationState::Pending) std::abort();
  if (records[0].why.size() != input.size()) std::abort();
  return 0;
}
