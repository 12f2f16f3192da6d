/*
 * Reads a bounded file through a descriptor that the Descriptor wrapper closes on every exit,
 * thrown ones included. The file is opened without blocking, fstat checks its type and stated
 * size, and it is then read until end of file. The buffer starts one byte past the stated size and
 * grows to at most one byte past the limit, so a file that grew beyond the limit shows up by
 * filling that extra byte.
 */
#include "files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace appgen {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Example: 65536 gives "64 KB", 1536 gives "1536 bytes".
std::string SizeText(std::size_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> ReadBoundedFile(const std::string& path, std::size_t most) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    // Only a missing file is quietly no result; every other open failure throws.
    if (errno == ENOENT) return std::nullopt;
    throw BoundedReadError(path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw BoundedReadError(path + ": " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw BoundedReadError(path + ": not a regular file");
  const std::string tooLarge = path + ": larger than " + SizeText(most);
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > most)
    throw BoundedReadError(tooLarge);
  // The size said may change while it is read: never more than the limit is kept.
  std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    // Example: with a limit of 65536 and a stated size of 100, the buffer starts at 101 bytes.
    // Once full, it grows to min(65537, 4298).
    if (have == text.size()) {
      // A full buffer of limit+1 bytes means the file holds more than the limit.
      if (have > most) throw BoundedReadError(tooLarge);
      text.resize(std::min(most + 1, text.size() * 2 + 4096));
    }
    const ssize_t got = ::read(file.get(), text.data() + have, text.size() - have);
    // A read interrupted by a signal is simply retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw BoundedReadError(path + ": " + std::strerror(errno));
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > most) throw BoundedReadError(tooLarge);
  text.resize(have);
  return text;
}

}  // namespace appgen
