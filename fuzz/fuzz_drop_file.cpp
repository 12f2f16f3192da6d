// The drop-file readers: whatever a BBS (or anyone) leaves in a drop file, the reader
// gives a record or a DropFileError, nothing else, and the record holds no negative time,
// node or socket.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hosts/door/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  if (size == 0) return 0;
  // The first byte picks the format (and for DORINFOn.DEF the node in the name).
  constexpr const char* kNames[] = {"DOOR32.SYS", "door.sys", "DORINFO1.DEF", "dorinfoz.def",
                                    "dorinfo.def"};
  constexpr DropFormat kFormats[] = {DropFormat::Door32Sys, DropFormat::DoorSys,
                                     DropFormat::DorInfo, DropFormat::DorInfo, DropFormat::DorInfo};
  const std::size_t pick = data[0] % 5;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const DropFile drop = ParseDropFile(kFormats[pick], text, kNames[pick]);
    if (drop.secondsLeft < 0 || drop.node < 0 || drop.rows < 0) std::abort();
    if (drop.channel == DoorChannel::Socket && drop.socket < 0) std::abort();
  } catch (const DropFileError&) {
  }
  return 0;
}
