#include "viewer/viewer.h"

#include "display/video.h"

namespace appgen {

// Temporary stand-in until documents are shown: waits for Esc.
void ViewDocument(Pc& pc, const std::string&) {
  while (ReadScanCode(pc) != 0x01) {
  }
  SetVideoMode(pc, 0x03);
}

}  // namespace appgen
