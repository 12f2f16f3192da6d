#include "netmail/outbound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "netmail/message.h"
#include "netmail/posix_file.h"

namespace appgen {

using netmail_detail::OwnedFd;
using netmail_detail::WriteAll;

namespace {

constexpr auto kBusyPoll = std::chrono::milliseconds(100);

[[noreturn]] void Fail(const std::string& what, int error) {
  throw NetmailError(what + ": " + std::strerror(error));
}

std::string Hex(unsigned value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%0*x", digits, value);
  return text.data();
}

void MakeFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    Fail("cannot make the outbound folder " + folder.string(), errno);
  }
}

// The process id at the start of a busy lock's text, or 0 for none.
pid_t LockOwner(int fd) {
  std::array<char, 32> text{};
  const ssize_t got = ::pread(fd, text.data(), text.size() - 1, 0);
  if (got <= 0) return 0;
  std::string_view rest(text.data(), static_cast<std::size_t>(got));
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  const bool alone = end == rest.data() + rest.size() || *end == '\n' || *end == '\r' || *end == ' ';
  return error == std::errc{} && alone && pid > 0 ? pid : 0;
}

// Whether the busy lock at `path` was left behind by a process that is gone: its
// process id names none that runs here, or nobody has touched it for kStaleBusyAge.
// `judged` is the lock as it was judged.
bool LeftBehind(const std::filesystem::path& path, struct stat& judged) {
  OwnedFd lock(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.valid() || ::fstat(lock.get(), &judged) != 0 || !S_ISREG(judged.st_mode)) return false;
  const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(judged.st_mtime);
  if (age >= kStaleBusyAge) return true;
  const pid_t owner = LockOwner(lock.get());
  return owner != 0 && ::kill(owner, 0) != 0 && errno == ESRCH;
}

// Removes the left-behind lock at `path`, unless it has been replaced since it was
// judged: it is moved aside first and removed only when it is the lock judged (another
// process's new lock goes back in its place).
void RemoveLeftBehind(const std::filesystem::path& path, const struct stat& judged) {
  std::filesystem::path aside = path;
  aside += ".stale-" + std::to_string(::getpid());
  if (::rename(path.c_str(), aside.c_str()) != 0) return;
  struct stat moved {};
  if (::lstat(aside.c_str(), &moved) == 0 && moved.st_dev == judged.st_dev && moved.st_ino == judged.st_ino) {
    ::unlink(aside.c_str());
  } else if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    ::unlink(aside.c_str());
  }
}

// The node's busy lock, held from construction to destruction.
class BusyLock {
 public:
  BusyLock(std::filesystem::path path, std::chrono::milliseconds wait, const StopWaiting& stop)
      : path_(std::move(path)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      OwnedFd lock(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (lock.valid()) {
        WriteAll(lock.get(), std::to_string(::getpid()) + '\n');
        return;
      }
      if (errno != EEXIST) Fail("cannot make the busy lock " + path_.string(), errno);
      struct stat judged {};
      if (LeftBehind(path_, judged)) {
        RemoveLeftBehind(path_, judged);
        continue;
      }
      if (stop) {
        if (const std::string why = stop(); !why.empty()) {
          throw NetmailError("the wait for the busy lock " + path_.string() + " was given up: " + why);
        }
      }
      if (std::chrono::steady_clock::now() >= until) {
        throw NetmailError("the busy lock " + path_.string() + " stayed held for " +
                           std::to_string(wait.count() / 1000) + " s");
      }
      std::this_thread::sleep_for(kBusyPoll);
    }
  }
  ~BusyLock() { ::unlink(path_.c_str()); }
  BusyLock(const BusyLock&) = delete;
  BusyLock& operator=(const BusyLock&) = delete;

 private:
  std::filesystem::path path_;
};

// The packet beside the node's files under `name`, or the next free hex name (the
// number before ".pkt" counted up) when another program's packet has that one.
std::filesystem::path PlacePacket(const std::filesystem::path& folder, std::string_view name,
                                  std::string_view packet) {
  constexpr int kMostNames = 1000;
  std::uint32_t number = 0;
  std::from_chars(name.data(), name.data() + std::min<std::size_t>(name.size(), 8), number, 16);
  std::filesystem::path path = folder / std::string(name);
  for (int tries = 0; tries < kMostNames; ++tries) {
    if (netmail_detail::CreateExclusive(path.string(), packet)) return path;
    path = folder / (Hex(++number, 8) + ".pkt");
  }
  Fail("cannot create a packet in " + folder.string() + " after " + std::to_string(kMostNames) + " names",
       EEXIST);
}

// Appends `lines` to the node's flow file, which only a regular file may be: its open
// never waits (a FIFO in its place would hold the node's lock for ever).
void AppendToFlow(const std::filesystem::path& flowFile, const std::string& lines) {
  OwnedFd file(::open(flowFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644));
  struct stat status {};
  // ENXIO: a FIFO nobody reads.
  if ((!file.valid() && errno == ENXIO) ||
      (file.valid() && (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))))
    throw NetmailError("the flow file " + flowFile.string() + " is not a regular file");
  if (!file.valid()) Fail("cannot write the flow file " + flowFile.string(), errno);
  if (!WriteAll(file.get(), lines) || !file.Close()) Fail("cannot write the flow file " + flowFile.string(), errno);
}

}  // namespace

std::filesystem::path OutboundBase(const std::filesystem::path& outbound, std::uint16_t homeZone,
                                   const FtnAddress& to) {
  std::filesystem::path zoneFolder = outbound;
  if (to.zone != homeZone) {
    std::filesystem::path root = outbound;
    if (!root.has_filename()) root = root.parent_path();  // "outb/" is "outb"
    zoneFolder = root;
    zoneFolder += '.' + Hex(to.zone, 3);
  }
  const std::string node = Hex(to.net, 4) + Hex(to.node, 4);
  if (to.point == 0) return zoneFolder / node;
  return zoneFolder / (node + ".pnt") / Hex(to.point, 8);
}

Placement PlaceInOutbound(const std::filesystem::path& outbound, std::uint16_t homeZone,
                          const FtnAddress& to, std::string_view packet,
                          std::string_view packetName,
                          const std::vector<std::filesystem::path>& attachments,
                          std::chrono::milliseconds busyWait, const StopWaiting& stop) {
  const std::filesystem::path base = OutboundBase(outbound, homeZone, to);
  const bool point = to.point != 0;
  MakeFolder(point ? base.parent_path().parent_path() : base.parent_path());
  if (point) MakeFolder(base.parent_path());
  const auto with = [&](const char* extension) {
    std::filesystem::path path = base;
    path += extension;
    return path;
  };
  BusyLock lock(with(".bsy"), busyWait, stop);
  Placement placement;
  std::string flow;
  if (netmail_detail::CreateExclusive(with(".out").string(), packet)) {
    placement.packet = with(".out");
  } else {
    placement.packet = PlacePacket(base.parent_path(), packetName, packet);
    placement.inFlow = true;
    flow += '^' + placement.packet.string() + '\n';
  }
  for (const auto& file : attachments) flow += '^' + file.string() + '\n';
  if (!flow.empty()) {
    try {
      AppendToFlow(with(".flo"), flow);
    } catch (const NetmailError&) {
      ::unlink(placement.packet.c_str());
      throw;
    }
  }
  return placement;
}

}  // namespace appgen
