// The document loader: any file loads into a list whose every line is at most 80
// characters and whose links run both ways, or ends with a run-time error.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/files.h"
#include "viewer/viewer_steps.h"

namespace {

// One file in memory for the whole run, rewritten for each input.
int DocumentDescriptor() {
  static const int descriptor = ::memfd_create("document", MFD_CLOEXEC);
  if (descriptor < 0) std::abort();
  return descriptor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const int descriptor = DocumentDescriptor();
  if (::ftruncate(descriptor, 0) != 0) std::abort();
  if (::pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  ViewerState state;
  try {
    LoadLines(state, "/proc/self/fd/" + std::to_string(descriptor));
  } catch (const RunTimeError&) {
    return 0;
  }
  const std::size_t count = state.Lines.Count();
  if ((count == 0) != (state.Head == kNoLine)) std::abort();
  std::size_t textBytes = 0;
  for (LineLink link = 0; link < count; ++link) {
    const LineNode node = state.Lines[link];
    if (state.Lines.Text(link).size() > kLineCapacity) std::abort();
    textBytes += state.Lines.Text(link).size();
    if (node.Prev != (link == 0 ? kNoLine : link - 1)) std::abort();
    if (node.Next != (link + 1 == count ? kNoLine : link + 1)) std::abort();
  }
  if (textBytes > size || count > size + 1) std::abort();
  return 0;
}
