#pragma once
// Internal to the netmail module: an owned file descriptor and whole writes.

#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

namespace appgen::netmail_detail {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false (errno set) when the close reports a lost write.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, retrying short writes and interruptions; false with errno set.
bool WriteAll(int fd, std::string_view bytes);

// Creates `path` exclusively (never over an existing file) and writes `bytes` into it,
// flushed to the disk. False when the name is taken; throws NetmailError for any other
// failure, after removing what it made.
bool CreateExclusive(const std::string& path, std::string_view bytes);

}  // namespace appgen::netmail_detail
