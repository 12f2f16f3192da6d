#include "snapshot/snapshot.h"

#include <fstream>
#include <stdexcept>
#include <string_view>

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

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMostRows = 50;

// Whether `text` is what ScreenText writes: whole rows of 80 UTF-8 characters.
bool LooksLikeScreenText(std::string_view text) {
  std::size_t rows = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    for (int column = 0; column < Adapter::kColumns; ++column) {
      if (pos >= text.size() || text[pos] == '\n') return false;
      const char32_t c = NextUtf8(text, pos);
      if (c == 0xFFFD) return false;  // not UTF-8, or no glyph of ours
    }
    if (pos >= text.size() || text[pos++] != '\n') return false;
    if (++rows > kMostRows) return false;
  }
  return rows > 0;
}

// Whether the existing file at `path` is a snapshot of the kind its extension names,
// which a new one may replace; no other file is ever overwritten.
bool IsSnapshot(const fs::path& path, const std::string& extension) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return false;
  const auto size = fs::file_size(path, error);
  if (error || size > kMostRows * Adapter::kRowBytes * 8) return false;
  std::ifstream in(path, std::ios::binary);
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (!in) return false;
  if (extension == ".png") return content.starts_with(kPngSignature);
  if (extension == ".bin") {
    return !content.empty() && content.size() % Adapter::kRowBytes == 0 &&
           content.size() <= kMostRows * Adapter::kRowBytes;
  }
  return LooksLikeScreenText(content);
}

// Throws unless `path`, with every link resolved, lies in the current folder or below
// and is either new or an earlier snapshot.
void CheckSnapshotPlace(const fs::path& path, const std::string& extension) {
  const fs::path folder = fs::canonical(fs::current_path());
  const fs::path target = fs::weakly_canonical(fs::absolute(path));
  const fs::path inside = target.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == ".." || inside == ".") {
    throw std::runtime_error("'" + path.string() + "' leads outside this folder");
  }
  if (target.extension() != extension) {
    throw std::runtime_error("'" + path.string() + "' leads to a file that is not a snapshot");
  }
  std::error_code error;
  if (fs::symlink_status(target, error).type() != fs::file_type::not_found && !IsSnapshot(target, extension)) {
    throw std::runtime_error("'" + path.string() + "' exists and is not a snapshot");
  }
}

}  // namespace

void WriteSnapshot(const Pc& pc, const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  CheckSnapshotPlace(path, extension);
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
