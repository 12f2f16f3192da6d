#pragma once
// Snapshots of the emulated screen: the characters as UTF-8 text, the raw cells, or the
// rendered picture, chosen by the file's extension (.txt, .bin, .png).

#include <filesystem>
#include <string>

#include "pc/pc.h"

namespace appgen {

// The screen's characters as UTF-8, one line per row of the current text mode.
std::string ScreenText(const Adapter& adapter);

// Writes a snapshot; throws std::runtime_error naming the problem (unknown extension,
// file not writable).
void WriteSnapshot(const Pc& pc, const std::filesystem::path& path);

}  // namespace appgen
