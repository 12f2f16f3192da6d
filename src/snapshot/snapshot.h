#pragma once
// Snapshots of the emulated screen: the characters as UTF-8 text, the raw cells, or the
// rendered picture, chosen by the file's extension (.txt, .bin, .png).

#include <filesystem>
#include <string>

#include "pc/pc.h"

namespace appgen {

// The screen's characters as UTF-8, one line per row of the current text mode.
std::string ScreenText(const Adapter& adapter);

// Writes a snapshot into the current folder or below; throws std::runtime_error naming
// the problem (unknown extension, file not writable, a path that leads outside the folder
// once its links are resolved, an existing file there that is not a snapshot).
void WriteSnapshot(const Pc& pc, const std::filesystem::path& path);

}  // namespace appgen
