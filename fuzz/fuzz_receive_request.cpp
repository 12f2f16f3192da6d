// The receiver's reading of a request: the content type's boundary and the form post's
// body. Input: the content type on the first line, the body after it. Any input is
// either refused with a fault or read into at most kMostFormParts parts, each a view
// inside the body, with no boundary line inside a part.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receive/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace appgen;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  if (end == std::string_view::npos) return 0;
  const std::string_view contentType = input.substr(0, end);
  const std::string_view body = input.substr(end + 1);
  const std::optional<std::string> boundary = FormBoundary(contentType);
  // Every body is tried, whatever the content type says.
  const std::string tried = boundary ? *boundary : std::string("B");
  if (boundary && (boundary->empty() || boundary->size() > 70)) std::abort();
  const FormParts form = ReadFormParts(body, tried);
  if (form.fault.empty() == form.parts.empty()) std::abort();  // parts, or a fault: one of them
  if (form.parts.size() > kMostFormParts) std::abort();
  const std::string delimiter = "\r\n--" + tried;
  for (const FormPart& part : form.parts) {
    if (part.content.data() < body.data() || part.content.data() + part.content.size() > body.data() + body.size())
      std::abort();
    if (part.content.find(delimiter) != std::string_view::npos) std::abort();
  }
  return 0;
}
