#pragma once
// A BinkleyTerm-style outbound: one folder per zone (the home zone's is the outbound
// itself, another zone's "outbound.ZZZ" beside it), per node NNNNnnnn.* in hex, a
// point's files in NNNNnnnn.pnt/0000pppp.*, and the node's busy lock NNNNnnnn.bsy.

#include <chrono>
#include <cstdint>
#include <filesystem>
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

// Places `packet` (named `packetName` when it has to go through the flow file) for `to`
// with normal flavour, and lists `attachments` in the node's flow file (sent and kept).
// The node's busy lock is created exclusively for the time; while another holds it,
// waits up to `busyWait`. A new .out is the packet; when the node already has one, the
// packet goes beside it as a .pkt, listed in the flow file to be deleted once sent, so
// that nobody else's mail is ever rewritten. Throws NetmailError, leaving nothing
// behind.
Placement PlaceInOutbound(const std::filesystem::path& outbound, std::uint16_t homeZone,
                          const FtnAddress& to, std::string_view packet,
                          std::string_view packetName,
                          const std::vector<std::filesystem::path>& attachments,
                          std::chrono::milliseconds busyWait);

}  // namespace appgen
