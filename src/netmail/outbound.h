#pragma once
// A BinkleyTerm-style outbound: one folder per zone (the home zone's is the outbound
// itself, another zone's "outbound.ZZZ" beside it), per node NNNNnnnn.* in hex, a
// point's files in NNNNnnnn.pnt/0000pppp.*, and the node's busy lock NNNNnnnn.bsy.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/address.h"

namespace appgen {

// The path of `to`'s files without their extension, e.g. outb/00020001,
// outb.05d/00640002, outb/00020001.pnt/00000004.
std::filesystem::path OutboundBase(const std::filesystem::path& outbound, std::uint16_t homeZone,
                                   const FtnAddress& to);

// What PlaceInOutbound did.
struct Placement {
  std::filesystem::path packet;  // the .out, or a .pkt listed in the flow file
  bool inFlow = false;
};

// Asked while waiting for a node's busy lock: why to stop waiting at once (say "the
// caller hung up"), or empty to go on waiting.
using StopWaiting = std::function<std::string()>;

// How old a busy lock must be to count as left behind, whoever's it is: a mailer keeps
// touching the locks of its sessions (binkd's own advice for its kill-old-bsy).
inline constexpr std::chrono::hours kStaleBusyAge{12};

// Places `packet` for `to` with normal flavour, and lists `attachments` (copies of our
// own) in the node's flow file, to be deleted once sent. The node's busy lock is created
// exclusively for the time, with our process id in it; while another holds it, waits up
// to `busyWait`, or until `stop` gives a reason. A lock whose process id names no
// running process, or older than kStaleBusyAge, was left behind by a crash and is
// removed. A new .out is the packet; when the node already has one, the packet goes
// beside it as a .pkt (named `packetName`, or the next free hex name when that is
// taken), listed in the flow file to be deleted once sent, so that nobody else's mail is
// ever rewritten. A flow file that is anything but a regular file is refused. Throws
// NetmailError, leaving nothing behind.
Placement PlaceInOutbound(const std::filesystem::path& outbound, std::uint16_t homeZone,
                          const FtnAddress& to, std::string_view packet,
                          std::string_view packetName,
                          const std::vector<std::filesystem::path>& attachments,
                          std::chrono::milliseconds busyWait, const StopWaiting& stop = {});

}  // namespace appgen
