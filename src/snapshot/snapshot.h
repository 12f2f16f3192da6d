#pragma once
// Snapshots of the emulated screen: the characters as UTF-8 text, the raw cells, or the
// rendered picture, chosen by the file's extension (.txt, .bin, .png).

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>

#include "pc/pc.h"

namespace appgen {

// The screen's characters as UTF-8, one line per row of the current text mode.
std::string ScreenText(const Adapter& adapter);

// A snapshot's name is taken (an error of the script, SnapshotExists): a snapshot never
// replaces a file that this run did not write.
class SnapshotExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The snapshots of one run. Each goes into the current folder or below; a name is taken
// only when it is new (the file created exclusively, no link followed), or when the file
// there is one this run wrote itself.
class SnapshotWriter {
 public:
  // Throws SnapshotExists, or std::runtime_error naming the problem (unknown extension,
  // file not writable, a path that leads outside the folder once its links are resolved).
  void Write(const Pc& pc, const std::filesystem::path& path);

 private:
  std::set<std::pair<dev_t, ino_t>> written_;  // the files this run made
};

}  // namespace appgen
