/*
 * Counts requests per address in a shared state file. TakeRateSlot and GiveBackRateSlot each open
 * and lock the file through LockedFile and read the entries still inside the hour's window. They
 * then write the whole file back before the LockedFile goes, closing the file and releasing the
 * lock. Each entry carries a token of its own, so a request gives back exactly the slot it took,
 * and entries outside the window are dropped at the next write.
 */
#include "receive/rate_limit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

namespace appgen {

namespace {

struct Entry {
  std::string address;
  std::time_t time = 0;
  std::string token;
};

[[noreturn]] void Fail(const std::filesystem::path& file) {
  throw std::system_error(errno, std::generic_category(), file.string());
}

// The state file, open and locked for as long as it lives.
class LockedFile {
 public:
  explicit LockedFile(const std::filesystem::path& path) : path_(path) {
    // O_NOFOLLOW makes the open fail when a symbolic link stands in the file's place, and a new
    // file is readable and writable by its owner only.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) Fail(path);
    // Waits for the exclusive lock and retries when a signal interrupts the wait.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        Fail(path);
      }
    }
  }
  ~LockedFile() { ::close(fd_); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // The entries of the last window: "ADDRESS TIME TOKEN" lines.
  std::vector<Entry> Read(std::time_t now) const {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
      // Each read starts at the offset already reached, text.size(), until end of file, so the
      // whole file is read whatever its size.
      const ssize_t got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(text.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(path_);
      if (got == 0) break;
      text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const std::size_t first = line.find(' ');
      const std::size_t second = line.find(' ', first + 1);
      // Lines without two spaces, or with a time that stoll cannot read, are passed over; the
      // token is everything after the second space.
      if (first == std::string::npos || second == std::string::npos) continue;
      Entry entry{line.substr(0, first), 0, line.substr(second + 1)};
      try {
        entry.time = static_cast<std::time_t>(std::stoll(line.substr(first + 1, second - first - 1)));
      } catch (const std::exception&) {
        continue;
      }
      // Keeps times in (now - 3600, now + 3600]. At now 10000, a time of 6400 is dropped and 6401
      // is kept.
      if (entry.time > now - kRateWindow && entry.time <= now + kRateWindow) entries.push_back(std::move(entry));
    }
    return entries;
  }

  void Write(const std::vector<Entry>& entries) const {
    std::string text;
    for (const Entry& entry : entries)
      text += entry.address + ' ' + std::to_string(entry.time) + ' ' + entry.token + '\n';
    if (::ftruncate(fd_, 0) != 0) Fail(path_);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail(path_);
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// An address as one word of the file: what the web server gives, blanks and controls
// out (it is only ever compared).
std::string AddressWord(std::string_view address) {
  std::string word;
  // Keeps at most the first 64 bytes and turns blanks and control bytes into '_', so the address
  // stays one word that Read can split at spaces. An empty address becomes '-'.
  for (const char c : address.substr(0, 64)) word += static_cast<unsigned char>(c) > 0x20 ? c : '_';
  return word.empty() ? "-" : word;
}

}  // namespace

RateDecision TakeRateSlot(const std::filesystem::path& file, std::string_view address, int perHour,
                          std::time_t now) {
  const std::string word = AddressWord(address);
  // The process id together with a steady-clock reading tells apart the slots taken by different
  // processes.
  const std::string token =
      std::to_string(::getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const LockedFile state(file);
  std::vector<Entry> entries = state.Read(now);
  std::time_t oldest = now;
  int taken = 0;
  for (const Entry& entry : entries) {
    if (entry.address != word) continue;
    ++taken;
    oldest = std::min(oldest, entry.time);
  }
  // The wait lasts until the address's oldest entry leaves the window, at least 1 second. With
  // perHour 3 and the oldest taken 1000 seconds ago, retryAfter is 2600, and the file is not
  // written.
  if (perHour > 0 && taken >= perHour) return {std::nullopt, std::max<std::time_t>(1, oldest + kRateWindow - now)};
  entries.push_back({word, now, token});
  state.Write(entries);
  return {RateSlot{token}, 0};
}

void GiveBackRateSlot(const std::filesystem::path& file, const RateSlot& slot, std::time_t now) {
  const LockedFile state(file);
  std::vector<Entry> entries = state.Read(now);
  // Removes by token alone: a token already gone removes nothing, though the file is still
  // rewritten without expired entries.
  std::erase_if(entries, [&](const Entry& entry) { return entry.token == slot.token; });
  state.Write(entries);
}

}  // namespace appgen
