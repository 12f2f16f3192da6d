/*
 * Writes bytes to a descriptor in full, retrying interrupted and partial writes, and creates a
 * file only when its name is free, flushing it to the disk and removing it again when the write,
 * flush or close fails.
 */
#include "netmail/posix_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "netmail/message.h"

namespace appgen::netmail_detail {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write leaves the rest of the bytes for the next round of the loop.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

bool CreateExclusive(const std::string& path, std::string_view bytes) {
  OwnedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!file.valid()) {
    if (errno == EEXIST) return false;
    throw NetmailError("cannot create " + path + ": " + std::strerror(errno));
  }
  if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.Close()) {
    const int error = errno;
    ::unlink(path.c_str());
    throw NetmailError("cannot write " + path + ": " + std::strerror(error));
  }
  return true;
}

}  // namespace appgen::netmail_detail
