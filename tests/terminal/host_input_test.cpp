// How the terminal front-end times the input it holds: an Esc is only the Esc key once
// everything that had already arrived has been read.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "hosts/terminal/terminal_host.h"
#include "pc/pc.h"

namespace appgen {
namespace {

// A terminal whose input is already waiting in reads of the given sizes; time passes
// only when the test says (the program busy between two looks at the input).
class QueuedInput final : public TerminalPort {
 public:
  Nanoseconds Now() override { return now; }
  PortEvents Wait(Nanoseconds deadline, bool) override {
    PortEvents events;
    if (reads.empty()) {
      now = std::max(now, deadline);
      return events;
    }
    events.bytes = reads.front();
    reads.pop_front();
    return events;
  }
  bool Write(std::string_view) override { return true; }
  TerminalSize Size() override { return TerminalSize{80, 25, 0, 0}; }

  Nanoseconds now = 0;
  std::deque<std::string> reads;
};

std::vector<std::uint16_t> Typed(Pc& pc) {
  std::vector<std::uint16_t> words;
  while (const auto key = pc.keyboard.Take()) words.push_back(key->Word());
  return words;
}

TEST(TerminalInputTiming, ABurstOfCursorKeysNeverBecomesEsc) {
  QueuedInput port;
  TerminalHost host(port, TerminalProfile{});
  Pc pc(host);
  host.Start();
  // Key repeat over a slow link: the read ends between the Esc and the rest of Up.
  port.reads = {"\x1b[B\x1b", "[A\x1b[B"};
  host.Sync(pc);  // the look at the input once a frame takes the first read
  port.now += 40 * kMillisecond;  // the program is busy past the Esc delay
  host.KeyboardEmpty(pc, false);
  EXPECT_EQ(Typed(pc), (std::vector<std::uint16_t>{0x5000, 0x4800, 0x5000}));
}

TEST(TerminalInputTiming, ALoneEscIsTheEscKeyAfterTheDelay) {
  QueuedInput port;
  TerminalHost host(port, TerminalProfile{});
  Pc pc(host);
  host.Start();
  port.reads = {"\x1b"};
  host.Sync(pc);
  host.KeyboardEmpty(pc, false);
  EXPECT_TRUE(pc.keyboard.Empty()) << "not before the delay";
  port.now += 40 * kMillisecond;
  host.KeyboardEmpty(pc, false);
  EXPECT_EQ(Typed(pc), (std::vector<std::uint16_t>{0x011B}));
}

TEST(TerminalInputTiming, APasteWithoutItsEndMarkerStopsHoldingTheKeys) {
  QueuedInput port;
  TerminalHost host(port, TerminalProfile{});
  Pc pc(host);
  host.Start();
  port.reads = {"\x1b[200~ab"};
  host.Sync(pc);
  port.now += KeyDecoder::kQuietTime + kMillisecond;
  host.KeyboardEmpty(pc, false);
  EXPECT_EQ(Typed(pc), (std::vector<std::uint16_t>{0x1E61, 0x3062}));
  port.reads = {"\x1b[A"};
  host.KeyboardEmpty(pc, true);
  EXPECT_EQ(Typed(pc), (std::vector<std::uint16_t>{0x4800}));
}

// A paste whose end never comes ends in its time even while its bytes keep coming faster
// than the quiet time: the cursor keys and Backspace typed after it count.
TEST(TerminalInputTiming, AnUnendedPasteEndsInItsTimeWhateverArrives) {
  QueuedInput port;
  TerminalHost host(port, TerminalProfile{});
  Pc pc(host);
  host.Start();
  port.reads = {"\x1b[200~"};
  host.Sync(pc);
  std::vector<std::uint16_t> typed;
  // A byte of pasted text, then Up and Backspace, every 100 ms.
  for (Nanoseconds elapsed = 0; elapsed < 2 * KeyDecoder::kLongestPaste; elapsed += 100 * kMillisecond) {
    port.now += 100 * kMillisecond;
    port.reads.push_back("x\x1b[A\x7f");
    host.KeyboardEmpty(pc, true);
    for (const std::uint16_t word : Typed(pc)) typed.push_back(word);
  }
  const auto up = std::find(typed.begin(), typed.end(), 0x4800);
  ASSERT_NE(up, typed.end()) << "the paste swallowed every key";
  EXPECT_NE(std::find(up, typed.end(), 0x0E08), typed.end()) << "Backspace after the paste";
}

}  // namespace
}  // namespace appgen
