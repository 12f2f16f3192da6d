// The telnet filter: whatever a caller's client sends, split anywhere, comes out no longer
// than it went in, with a sane window size; and what the door sends survives the trip to
// a client and back through the filter.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts/door/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  if (size == 0) return 0;
  // The first byte says where the input is split into two reads.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  TelnetFilter filter;
  std::string keys;
  filter.Decode(bytes.substr(0, split), keys);
  filter.Decode(bytes.substr(split), keys);
  if (keys.size() > bytes.size()) std::abort();
  if (const auto window = filter.TakeWindowSize()) {
    if (window->columns <= 0 || window->rows <= 0 || window->columns > 65535 || window->rows > 65535)
      std::abort();
  }
  const std::string replies = filter.TakeReplies();
  if (replies.size() % 3 != 0) std::abort();

  // The door's output, carriage returns aside (a client takes CR NUL as CR), comes back
  // unchanged.
  std::string sent;
  for (const char c : bytes) {
    if (c != '\r') sent.push_back(c);
  }
  TelnetFilter client;
  std::string back;
  client.Decode(TelnetFilter::Encode(sent), back);
  if (back != sent) std::abort();
  return 0;
}
