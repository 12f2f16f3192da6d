#pragma once
// The exit screen's marquee: one text running leftward through row 12 and rightward
// through row 22, a step per vertical retrace, until a key is waiting (left unread).

namespace appgen {

class Pc;
struct Console;

void RunMarquee(Pc& pc, Console& con);

}  // namespace appgen
