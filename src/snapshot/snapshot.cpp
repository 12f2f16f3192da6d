/*
 * Writes snapshots of the emulated screen in one of three forms picked by extension: UTF-8 text,
 * the raw character and attribute bytes, or a PNG of the rendered frame. The content is built in
 * memory first; then the path is checked to lie under the current folder, and the file is created
 * exclusively without following a final link. SnapshotWriter remembers the device and inode of
 * each file it made, so a later snapshot to the same name may overwrite it, while any other
 * existing file raises SnapshotExists.
 */
#include "snapshot/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
      // Each cell's CP437 code is mapped to its glyph and appended as UTF-8; every row, the last
      // too, ends with a newline.
      AppendUtf8(text, kCp437Glyphs[adapter.CharAt(column, row)]);
    }
    text += '\n';
  }
  return text;
}

namespace {

namespace fs = std::filesystem;

// Throws unless `path`, with every link resolved, lies in the current folder or below.
void CheckSnapshotPlace(const fs::path& path, const std::string& extension) {
  // Both sides are made canonical so links in the folder or the path compare equal;
  // weakly_canonical lets the target not exist yet.
  const fs::path folder = fs::canonical(fs::current_path());
  const fs::path target = fs::weakly_canonical(fs::absolute(path));
  const fs::path inside = target.lexically_relative(folder);
  // An empty relative path means the two have no common base, ".." first means above the folder,
  // and "." is the folder itself.
  if (inside.empty() || *inside.begin() == ".." || inside == ".") {
    throw std::runtime_error("'" + path.string() + "' leads outside this folder");
  }
  // Checked on the resolved target, so a name whose links lead to a file of another extension is
  // refused.
  if (target.extension() != extension) {
    throw std::runtime_error("'" + path.string() + "' leads to a file that is not a snapshot");
  }
}

[[noreturn]] void Exists(const fs::path& path) {
  throw SnapshotExists("snapshot '" + path.string() +
                       "' exists: a snapshot never replaces a file it did not write");
}

}  // namespace

void SnapshotWriter::Write(const Pc& pc, const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  std::string content;
  if (extension == ".png") {
    Frame frame;
    RenderFrame(pc.adapter, pc.clock.Frame(), frame);
    content = EncodePng(frame);
  } else if (extension == ".txt") {
    content = ScreenText(pc.adapter);
  } else if (extension == ".bin") {
    const auto memory = pc.adapter.TextMemory();
    // Only the rows of the current mode are saved: rows times the row size, two bytes per cell.
    content.assign(memory.begin(), memory.begin() + pc.adapter.Rows() * Adapter::kRowBytes);
  } else {
    throw std::runtime_error("unknown snapshot type '" + extension + "' (use .txt, .bin or .png)");
  }
  // The content is ready before any file is touched, so an unknown extension or a failed encoding
  // leaves nothing on disk.
  CheckSnapshotPlace(path, extension);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Only a file this run wrote is written again.
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    // The file is matched by device and inode, not by name, so a file put in its place since this
    // run wrote it counts as foreign.
    if (fd < 0 || ::fstat(fd, &status) != 0 || !written_.contains({status.st_dev, status.st_ino})) {
      if (fd >= 0) ::close(fd);
      Exists(path);
    }
    // Truncation comes only after the identity check, so a foreign file's contents are never
    // changed.
    if (::ftruncate(fd, 0) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  if (fd < 0) {
    // O_NOFOLLOW fails with ELOOP when the last part of the path is a symbolic link.
    if (errno == ELOOP) Exists(path);  // a link in the snapshot's place
    throw std::runtime_error("cannot create " + path.string());
  }
  struct stat status {};
  // Recorded before writing, so a file left partly written can still be rewritten by a later
  // snapshot of this run.
  if (::fstat(fd, &status) == 0) written_.insert({status.st_dev, status.st_ino});
  std::string_view rest = content;
  bool whole = true;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    // A write interrupted before writing anything is retried; a short write goes on with the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // close is always called, and its failure counts as a failed write as well.
  if (::close(fd) != 0 || !whole) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace appgen
