#pragma once
// Writes a rendered frame as a PNG file.

#include <filesystem>
#include <string>

#include "pc/renderer.h"

namespace appgen {

// The frame as the bytes of a PNG file.
std::string EncodePng(const Frame& frame);

// Throws std::runtime_error with the reason when the file cannot be written.
void WritePng(const Frame& frame, const std::filesystem::path& path);

}  // namespace appgen
