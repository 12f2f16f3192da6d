#include "netmail/serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "netmail/message.h"
#include "netmail/posix_file.h"

namespace appgen {

using netmail_detail::OwnedFd;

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
  // Written in place, eight digits always, in one write: a process killed at any point
  // leaves the old number or the new one, never an empty file (which would give out the
  // numbers since the current second once more).
  char out[16] = {};
  std::snprintf(out, sizeof out, "%08x\n", static_cast<unsigned>(next));
  if (::pwrite(file.get(), out, 9, 0) != 9 || ::ftruncate(file.get(), 9) != 0) return fail("cannot be written");
  return next;  // the lock goes with the descriptor
}

}  // namespace appgen
