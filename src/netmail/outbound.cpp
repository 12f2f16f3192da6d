#include "netmail/outbound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

// The node's busy lock, held from construction to destruction.
class BusyLock {
 public:
  BusyLock(std::filesystem::path path, std::chrono::milliseconds wait) : path_(std::move(path)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      OwnedFd lock(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (lock.valid()) {
        WriteAll(lock.get(), std::to_string(::getpid()) + '\n');
        return;
      }
      if (errno != EEXIST) Fail("cannot make the busy lock " + path_.string(), errno);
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
                          std::chrono::milliseconds busyWait) {
  const std::filesystem::path base = OutboundBase(outbound, homeZone, to);
  const bool point = to.point != 0;
  MakeFolder(point ? base.parent_path().parent_path() : base.parent_path());
  if (point) MakeFolder(base.parent_path());
  const auto with = [&](const char* extension) {
    std::filesystem::path path = base;
    path += extension;
    return path;
  };
  BusyLock lock(with(".bsy"), busyWait);
  Placement placement;
  std::string flow;
  if (netmail_detail::CreateExclusive(with(".out").string(), packet)) {
    placement.packet = with(".out");
  } else {
    placement.packet = base.parent_path() / std::string(packetName);
    if (!netmail_detail::CreateExclusive(placement.packet.string(), packet))
      Fail("cannot create " + placement.packet.string(), EEXIST);
    placement.inFlow = true;
    flow += '^' + placement.packet.string() + '\n';
  }
  for (const auto& file : attachments) flow += file.string() + '\n';
  if (!flow.empty()) {
    const std::filesystem::path flowFile = with(".flo");
    OwnedFd file(::open(flowFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!file.valid() || !WriteAll(file.get(), flow) || !file.Close()) {
      const int error = errno;
      ::unlink(placement.packet.c_str());
      Fail("cannot write the flow file " + flowFile.string(), error);
    }
  }
  return placement;
}

}  // namespace appgen
