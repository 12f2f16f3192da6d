#include "display/marquee.h"

#include "display/console.h"
#include "display/video.h"

namespace appgen {

// Temporary stand-in until the text runs: one retrace a step, until a key is waiting.
void RunMarquee(Pc& pc, Console& con) {
  do {
    WaitRetrace(pc);
  } while (!KeyWaiting(pc, con));
}

}  // namespace appgen
