#pragma once
// Where a data file (fonts, picture, palette, documents) is read from: the current folder
// first, file by file, so that a folder can carry its own documents or artwork; a file the
// current folder lacks comes from the installed copy, share/appgen beside the folder of
// the running program (an install under any prefix, and the build tree, laid out the same).

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace appgen {

// Every file the program reads, found as FindDataFile says (the fonts, picture, palette,
// documents and the netmail settings), and the door's log beside the applications.
inline constexpr std::array<std::string_view, 8> kProgramFileNames = {
    "corvo.dat", "corvo.pal", "broadway.fnt", "computer.fnt",
    "corvo.txt", "bases.txt", "netmail.cfg",  "appgen-door.log"};

// Whether `name` is one of kProgramFileNames in any letter case (as a file system that
// ignores case, and DOS, would take it).
bool IsProgramFileName(std::string_view name);

// share/appgen beside the running program's folder (empty when that cannot be known).
std::filesystem::path InstalledDataFolder();

// The path to open for the data file `name`: the name itself when the current folder has
// an entry of that name, when `name` is a path rather than a bare name, or when
// `installedFolder` lacks the file as well (so the open reports the bare name); otherwise
// the file in `installedFolder`.
std::string FindDataFile(const std::string& name, const std::filesystem::path& installedFolder);
std::string FindDataFile(const std::string& name);

}  // namespace appgen
