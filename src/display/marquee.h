#pragma once
// The exit screen's marquee: one text running leftward through row 12 and rightward
// through row 22, a step per vertical retrace, until a key is waiting (left unread).

#include <cstdint>
#include <string_view>

namespace appgen {

class Pc;
struct Console;

struct MarqueeConfig {
  int TopRow;     // 1-based row of the leftward line
  int BottomRow;  // 1-based row of the rightward line
  int FirstCol;
  int LastCol;
  std::uint8_t Attribute;  // of every character put in
};

inline constexpr MarqueeConfig kMarqueeConfig{12, 22, 1, 80, 0x70};

// Its trailing blanks are the gap between repetitions; its length sets the cycle.
inline constexpr std::string_view MarqueeText =
    "Thank you for applying to CorvoNet, the mail network of bulletin board systems! "
    "Echomail, netmail and files every night in Roost Hour. "
    "Send the saved application to Munin, 93:100/2, or upload it to The Rookery BBS. "
    "See you on the wire!              ";

void RunMarquee(Pc& pc, Console& con);

}  // namespace appgen
