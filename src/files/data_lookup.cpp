/*
 * Chooses the path a data file is read from. A plain name that exists in the current directory
 * wins. Otherwise a copy in share/appgen beside the executable's parent folder is used, and
 * failing that the name itself.
 */
#include "files/data_lookup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace appgen {

namespace {

// Any entry counts, even one that cannot be opened: its own error is then reported,
// rather than the installed copy quietly taking its place.
bool HasEntry(const std::string& path) {
  struct stat info {};
  // lstat counts a dangling symbolic link as an entry, as it does any error other than ENOENT.
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

bool IsProgramFileName(std::string_view name) {
  // Only the given name is lowered, A-Z only, so the names in the list match only where they are
  // lower case.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::any_of(kProgramFileNames.begin(), kProgramFileNames.end(), [&](std::string_view file) {
    return file.size() == name.size() &&
           std::equal(file.begin(), file.end(), name.begin(), [&](char a, char b) { return a == lower(b); });
  });
}

std::filesystem::path InstalledDataFolder() {
  std::error_code error;
  // When /proc/self/exe cannot be read, the empty folder makes FindDataFile return the name
  // unchanged.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  // Example: /usr/bin/appgen gives /usr/share/appgen.
  return (program.parent_path().parent_path() / "share" / "appgen").lexically_normal();
}

std::string FindDataFile(const std::string& name, const std::filesystem::path& installedFolder) {
  // A name containing '/' is used as given, never looked up in the installed folder.
  if (name.empty() || name.find('/') != std::string::npos || installedFolder.empty() || HasEntry(name)) {
    return name;
  }
  const std::string installed = (installedFolder / name).string();
  return HasEntry(installed) ? installed : name;
}

std::string FindDataFile(const std::string& name) { return FindDataFile(name, InstalledDataFolder()); }

}  // namespace appgen
