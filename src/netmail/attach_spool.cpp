#include "netmail/attach_spool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "netmail/message.h"
#include "netmail/posix_file.h"

namespace appgen {

namespace {

// A spool folder left empty this long is no longer being filled by anyone.
constexpr auto kEmptiedLongAgo = std::chrono::hours(1);

bool Carried(char c) { return c != ' ' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F; }

// Removes the spool's folders that are empty and were last changed long ago; a folder
// another process has just made (its copy not yet in it) is young and stays.
void RemoveEmptiedFolders(const std::filesystem::path& spool) {
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(spool, error)) {
    std::error_code ignored;
    if (!entry.is_directory(ignored) || entry.is_symlink(ignored)) continue;
    const auto changed = std::filesystem::last_write_time(entry.path(), ignored);
    if (!ignored && now - changed > kEmptiedLongAgo) ::rmdir(entry.path().c_str());  // only when empty
  }
}

}  // namespace

std::string AttachFolderProblem(const std::filesystem::path& folder) {
  for (const char c : folder.string()) {
    if (c == ' ') return "its path holds a space, at which a flow file's line is split";
    if (!Carried(c)) return "its path holds a control character";
  }
  return {};
}

std::filesystem::path SpoolAttachment(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view bytes) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    throw NetmailError("the name '" + std::string(name) + "' cannot be a file's");
  for (const char c : name) {
    if (!Carried(c)) throw NetmailError("its name holds a space or a control character");
  }
  const std::filesystem::path spool = folder / kAttachSpoolName;
  if (::mkdir(spool.c_str(), 0755) != 0 && errno != EEXIST)
    throw NetmailError("cannot make the folder " + spool.string() + ": " + std::strerror(errno));
  RemoveEmptiedFolders(spool);
  std::string own = (spool / "XXXXXX").string();
  if (::mkdtemp(own.data()) == nullptr)
    throw NetmailError("cannot make a folder in " + spool.string() + ": " + std::strerror(errno));
  ::chmod(own.c_str(), 0755);  // the mailer may run as another user of the group
  const std::filesystem::path copy = std::filesystem::path(own) / std::string(name);
  try {
    netmail_detail::CreateExclusive(copy.string(), bytes);
  } catch (const NetmailError&) {
    ::rmdir(own.c_str());
    throw;
  }
  return copy;
}

void RemoveAttachment(const std::filesystem::path& copy) {
  ::unlink(copy.c_str());
  ::rmdir(copy.parent_path().c_str());
}

}  // namespace appgen
