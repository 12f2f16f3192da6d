#include "netmail/serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

#include "netmail/message.h"
#include "netmail/posix_file.h"

namespace appgen {

using netmail_detail::OwnedFd;
using netmail_detail::WriteAll;

std::uint32_t NextMessageSerial(const std::filesystem::path& stateFile) {
  const auto fail = [&](const char* what) -> std::uint32_t {
    throw NetmailError(std::string("the message number file ") + stateFile.string() + " " + what +
                       ": " + std::strerror(errno));
  };
  // Everyone who may write the folder may take a number (as the umask allows); the open
  // never waits, and only a regular file is used.
  OwnedFd file(::open(stateFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!file.valid()) return fail("cannot be opened");
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return fail("is not a regular file");
  }
  // In a folder shared by a group (setgid and group-writable: the web server's receiver
  // and the BBS's door users), the group takes numbers too, whoever made the file.
  struct stat folder {};
  const std::filesystem::path parent = stateFile.has_parent_path() ? stateFile.parent_path() : ".";
  if ((status.st_mode & S_IWGRP) == 0 && status.st_uid == ::geteuid() &&
      ::stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISGID) && (folder.st_mode & S_IWGRP))
    ::fchmod(file.get(), (status.st_mode & 07777) | S_IRGRP | S_IWGRP);
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return fail("cannot be locked");
  }
  char text[16] = {};
  const ssize_t got = ::pread(file.get(), text, sizeof text - 1, 0);
  if (got < 0) return fail("cannot be read");
  std::uint32_t last = 0;
  std::from_chars(text, text + got, last, 16);  // an unreadable number counts as none
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  std::uint32_t next = last + 1 > now ? last + 1 : now;
  if (next == 0) next = 1;  // past the top: start again (years of numbers later)
  char out[16] = {};
  const auto [end, ignored] = std::to_chars(out, out + sizeof out, next, 16);
  const std::string_view written(out, static_cast<std::size_t>(end - out));
  if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0 ||
      !WriteAll(file.get(), std::string(written) + '\n'))
    return fail("cannot be written");
  return next;  // the lock goes with the descriptor
}

}  // namespace appgen
