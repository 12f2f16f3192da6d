#include "netmail/netmail_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "netmail/message.h"
#include "netmail/posix_file.h"

namespace appgen {

using netmail_detail::OwnedFd;
using netmail_detail::WriteAll;

namespace {

// Tries of the next number when others keep taking it first.
constexpr int kMostTries = 1000;
constexpr unsigned kHighestNumber = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void Fail(const std::string& what, int error) {
  throw NetmailError(what + ": " + std::strerror(error));
}

// N for a name "N.msg" (any case), else 0.
unsigned MessageNumber(std::string_view name) {
  if (name.size() < 5) return 0;
  const std::string_view extension = name.substr(name.size() - 4);
  if (extension[0] != '.' || (extension[1] | 0x20) != 'm' || (extension[2] | 0x20) != 's' ||
      (extension[3] | 0x20) != 'g')
    return 0;
  const std::string_view digits = name.substr(0, name.size() - 4);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc{} && end == digits.data() + digits.size() ? number : 0;
}

}  // namespace

unsigned HighestMessageNumber(const std::filesystem::path& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), ::closedir);
  if (!entries) Fail("cannot read the netmail folder " + folder.string(), errno);
  unsigned highest = 0;
  while (const dirent* entry = ::readdir(entries.get())) {
    // The top of the range has no number after it: a stray file there counts for none.
    if (const unsigned number = MessageNumber(entry->d_name); number < kHighestNumber)
      highest = std::max(highest, number);
  }
  return highest;
}

unsigned WriteNetmailMessage(const std::filesystem::path& folder, std::string_view bytes) {
  // The hidden copy: its own unique name, never one a tosser reads.
  std::string hidden = (folder / ".appgen-msg-XXXXXX").string();
  const int made = ::mkstemp(hidden.data());
  if (made < 0) Fail("cannot write in the netmail folder " + folder.string(), errno);
  {
    OwnedFd file(made);
    ::fchmod(file.get(), 0644);
    if (!WriteAll(file.get(), bytes) || ::fsync(file.get()) != 0 || !file.Close()) {
      const int error = errno;
      ::unlink(hidden.c_str());
      Fail("cannot write in the netmail folder " + folder.string(), error);
    }
  }
  struct RemoveHidden {
    const std::string& path;
    ~RemoveHidden() { ::unlink(path.c_str()); }
  } removeHidden{hidden};
  bool linksWork = true;
  // The number after the highest; past the top of the range, on from the lowest the
  // high-water mark leaves, the taken ones skipped. Never 0.
  unsigned number = std::max(HighestMessageNumber(folder), 1u) + 1;
  for (int tries = 0; tries < kMostTries; ++tries, number = number < kHighestNumber ? number + 1 : 2) {
    const std::string path = (folder / (std::to_string(number) + ".msg")).string();
    if (linksWork) {
      if (::link(hidden.c_str(), path.c_str()) == 0) return number;
      if (errno == EEXIST) continue;
      if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        Fail("cannot make " + path, errno);
      }
      linksWork = false;
    }
    if (netmail_detail::CreateExclusive(path, bytes)) return number;
  }
  throw NetmailError("no free message number in " + folder.string() + " after " +
                     std::to_string(kMostTries) + " tries");
}

}  // namespace appgen
