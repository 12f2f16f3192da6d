#include "display/title_picture.h"

#include "display/console.h"
#include "display/video.h"

namespace appgen {

// Temporary stand-in until the picture is shown: waits for the key, leaves it waiting.
void ShowTitlePicture(Pc& pc, Console& con, const std::string&, const std::string&) {
  while (!KeyWaiting(pc, con)) {
  }
  SetVideoMode(pc, 0x02);
}

}  // namespace appgen
