#include "snapshot/snapshot.h"

#include <fstream>
#include <stdexcept>

#include "pc/cp437.h"
#include "pc/renderer.h"
#include "snapshot/png.h"

namespace appgen {

std::string ScreenText(const Adapter& adapter) {
  std::string text;
  for (int row = 0; row < adapter.Rows(); ++row) {
    for (int column = 0; column < Adapter::kColumns; ++column) {
      AppendUtf8(text, kCp437Glyphs[adapter.CharAt(column, row)]);
    }
    text += '\n';
  }
  return text;
}

void WriteSnapshot(const Pc& pc, const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".png") {
    Frame frame;
    RenderFrame(pc.adapter, pc.clock.Frame(), frame);
    WritePng(frame, path);
    return;
  }
  std::string content;
  if (extension == ".txt") {
    content = ScreenText(pc.adapter);
  } else if (extension == ".bin") {
    const auto memory = pc.adapter.TextMemory();
    content.assign(memory.begin(), memory.begin() + pc.adapter.Rows() * Adapter::kRowBytes);
  } else {
    throw std::runtime_error("unknown snapshot type '" + extension + "' (use .txt, .bin or .png)");
  }
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace appgen
