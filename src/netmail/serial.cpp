#include "netmail/serial.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "netmail/message.h"
#include "netmail/posix_file.h"

namespace appgen {

using netmail_detail::OwnedFd;
using netmail_detail::WriteAll;

std::filesystem::path DefaultSerialFile() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
    return std::filesystem::path(state) / "appgen" / "msgid";
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / ".local" / "state" / "appgen" / "msgid";
  }
  return {};
}

std::uint32_t NextMessageSerial(const std::filesystem::path& stateFile) {
  const auto fail = [&](const char* what) -> std::uint32_t {
    throw NetmailError(std::string("the message number file ") + stateFile.string() + " " + what +
                       ": " + std::strerror(errno));
  };
  if (stateFile.empty()) {
    errno = ENOENT;
    fail("has no place (no HOME)");
  }
  std::error_code error;
  std::filesystem::create_directories(stateFile.parent_path(), error);
  OwnedFd file(::open(stateFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return fail("cannot be opened");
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
