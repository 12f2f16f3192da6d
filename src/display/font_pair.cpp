#include "display/font_pair.h"

#include "display/video.h"
#include "files/files.h"

namespace appgen {

namespace {

FontData ReadFontFile(const std::string& name) {
  FontData font{};
  const OpenFile file = OpenRecordFile(name, "LoadFontPair");
  ReadRecord(file, font);
  return font;
}

}  // namespace

void LoadFontPair(Pc& pc) {
  // Both files are read before either font is installed.
  const FontData broadway = ReadFontFile("broadway.fnt");
  const FontData computer = ReadFontFile("computer.fnt");
  LoadUserFont(pc, broadway, 0);
  LoadUserFont(pc, computer, 1);
  SetFontBlocks(pc, 1, 0);
}

}  // namespace appgen
