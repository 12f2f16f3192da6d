#pragma once
// Writes a rendered frame as a PNG file.

#include <filesystem>

#include "pc/renderer.h"

namespace appgen {

// Throws std::runtime_error with the reason when the file cannot be written.
void WritePng(const Frame& frame, const std::filesystem::path& path);

}  // namespace appgen
