// The telnet filter: what the caller's client sends, split anywhere, and what goes back.

#include "hosts/door/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appgen {
namespace {

using namespace std::literals;

TEST(Telnet, CommandsComeOutOfTheInputWherEverReadsSplitThem) {
  struct Case {
    const char* what;
    std::string wire;
    std::string keys;
  };
  // The s-suffixed literals keep their embedded NUL bytes; a plain C string would end at the first
  // one, and the CR NUL and subnegotiation cases depend on those bytes.
  const Case cases[] = {
      {"plain keys", "ab\x1b[A", "ab\x1b[A"},
      {"IAC IAC is FFh", "a\xff\xff" "b", "a\xff" "b"},
      {"CR NUL is Enter", "x\r\0y"s, "x\ry"},
      {"CR LF is Enter", "x\r\ny", "x\ry"},
      {"lone CR", "x\ry", "x\ry"},
      {"CR CR NUL", "\r\r\0"s, "\r\r"},
      {"LF alone stays", "\n", "\n"},
      {"negotiation answers", "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f" "k", "k"},
      {"NOP and go-ahead", "a\xff\xf1" "b\xff\xf9" "c", "abc"},
      {"subnegotiation", "\xff\xfa\x18\x00xterm\xff\xf0" "z"s, "z"},
      {"IAC inside a subnegotiation", "\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0q"s, "q"},
      {"broken subnegotiation", "\xff\xfa\x1f\x00\xff\x01q"s, "q"},
  };
  // Byte FFh is telnet's IAC; FDh is DO, FBh WILL, FAh SB, F0h SE, F1h NOP and F9h GA. Commands
  // are removed from the keys, a doubled IAC stands for one FFh, and CR LF or CR NUL become a
  // single CR.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and one byte a read.
    TelnetFilter whole;
    std::string out;
    whole.Decode(c.wire, out);
    EXPECT_EQ(out, c.keys);
    TelnetFilter bytewise;
    out.clear();
    // Feeding one byte per Decode call checks that the filter keeps its state between calls, for a
    // CR still waiting for its NUL or LF and for a command cut right after IAC.
    for (const char b : c.wire) bytewise.Decode(std::string_view(&b, 1), out);
    EXPECT_EQ(out, c.keys);
  }
}

// The window size comes as IAC SB 1Fh 00h, then width and height as two big-endian bytes each,
// then IAC SE: 00 50 is 80 columns and 00 18 is 24 rows. Split 4, 4 and 1 bytes, nothing may be
// reported before the closing SE.
TEST(Telnet, WindowSizeArrivesInPieces) {
  TelnetFilter filter;
  std::string out;
  const std::string naws = "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s;
  filter.Decode(naws.substr(0, 4), out);
  EXPECT_FALSE(filter.TakeWindowSize());
  filter.Decode(naws.substr(4, 4), out);
  EXPECT_FALSE(filter.TakeWindowSize());
  filter.Decode(naws.substr(8), out);
  EXPECT_EQ(filter.TakeWindowSize(), (TelnetWindowSize{80, 24}));
  EXPECT_FALSE(filter.TakeWindowSize()) << "taken once";
  // 255 columns: the FFh doubled inside; a zero size means unknown.
  filter.Decode("\xff\xfa\x1f\x00\xff\xff\x00\x32\xff\xf0"s, out);
  EXPECT_EQ(filter.TakeWindowSize(), (TelnetWindowSize{255, 50}));
  filter.Decode("\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"s, out);
  EXPECT_FALSE(filter.TakeWindowSize());
  EXPECT_EQ(out, "");
}

TEST(Telnet, RequestsBeyondTheGreetingAreRefusedOnce) {
  TelnetFilter filter;
  std::string out;
  // Agreement to the greeting; then DO BINARY, WILL TERMINAL-TYPE, and refusals.
  filter.Decode("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f"s, out);
  EXPECT_EQ(filter.TakeReplies(), "");
  // DO BINARY and WILL TERMINAL-TYPE are refused with WONT BINARY and DONT TERMINAL-TYPE, while
  // the client's own DONT ECHO and WONT NAWS draw no answer; TakeReplies empties the queue, so the
  // second call returns nothing.
  filter.Decode("\xff\xfd\x00\xff\xfb\x18\xff\xfe\x01\xff\xfc\x1f"s, out);
  EXPECT_EQ(filter.TakeReplies(), "\xff\xfc\x00\xff\xfe\x18"s);
  EXPECT_EQ(filter.TakeReplies(), "");
  EXPECT_EQ(out, "");
}

// The greeting is WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO NAWS. On output, a CR not followed by LF
// gets a NUL after it, so the client does not read it together with the next byte; CR LF passes
// unchanged.
TEST(Telnet, OutputDoublesFFAndKeepsCarriageReturnsApart) {
  EXPECT_EQ(TelnetFilter::Greeting(), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f"sv);
  EXPECT_EQ(TelnetFilter::Encode("a\xff" "b"), "a\xff\xff" "b");
  EXPECT_EQ(TelnetFilter::Encode("\x1b[1;1H\r\x1b[5C"), "\x1b[1;1H\r\0\x1b[5C"s);
  EXPECT_EQ(TelnetFilter::Encode("end\r"), "end\r\0"s);
  EXPECT_EQ(TelnetFilter::Encode("line\r\n"), "line\r\n");
}

}  // namespace
}  // namespace appgen
