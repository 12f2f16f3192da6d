/*
 * Splits a multipart/form-data body into its parts without copying it. FormBoundary takes the
 * boundary from the Content-Type, ReadFormParts walks the body from one boundary line to the next,
 * and ReadHeaders and Parameters read each part's Content-Disposition and Content-Type. Each
 * part's content is a string_view into the body, so the body must outlive the FormParts made from
 * it. The first rule broken ends the reading with no parts and one sentence in fault.
 */
#include "receive/multipart.h"

#include <algorithm>
#include <cctype>

namespace appgen {

namespace {

constexpr std::size_t kMostBoundaryLength = 70;
// Limits on one part's headers, checked by ReadHeaders: at most eight lines, each at most 1024
// bytes with its CR LF not counted.
constexpr std::size_t kMostHeaderLines = 8;
constexpr std::size_t kMostHeaderLine = 1024;
constexpr std::string_view kLineEnd = "\r\n";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// RFC 2046's characters of a boundary (its last one not a space).
bool BoundaryCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// Parameters after a header's first value: `; key=value` or `; key="quoted \" value"`.
// Keys lower-cased; nothing when the text is not well made.
std::optional<std::vector<std::pair<std::string, std::string>>> Parameters(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> parameters;
  // Each round reads one `; key=value`. Text that is empty or ends in a lone ';' ends the list,
  // and text that does not start with ';' makes the whole of it not well made. For example, `;
  // name="a"; filename=f.txt` gives (name, a) and (filename, f.txt).
  for (;;) {
    text = Trimmed(text);
    if (text.empty()) return parameters;
    if (text.front() != ';') return std::nullopt;
    text = Trimmed(text.substr(1));
    if (text.empty()) return parameters;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string key(Trimmed(text.substr(0, equals)));
    std::transform(key.begin(), key.end(), key.begin(), Lower);
    if (key.empty()) return std::nullopt;
    text = Trimmed(text.substr(equals + 1));
    std::string value;
    if (!text.empty() && text.front() == '"') {
      // Inside quotes a backslash keeps the character after it as part of the value, quote or not;
      // a value whose closing quote is missing makes the whole text not well made.
      std::size_t at = 1;
      for (;; ++at) {
        if (at >= text.size()) return std::nullopt;
        if (text[at] == '"') break;
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        value += text[at];
      }
      text.remove_prefix(at + 1);
    } else {
      const std::size_t end = std::min(text.find(';'), text.size());
      value = std::string(Trimmed(text.substr(0, end)));
      text.remove_prefix(end);
    }
    parameters.emplace_back(std::move(key), std::move(value));
  }
}

const std::string* Parameter(const std::vector<std::pair<std::string, std::string>>& parameters,
                             std::string_view key) {
  // Keys are compared exactly, and Parameters lower-cases them, so callers must ask in lower case.
  const std::string* found = nullptr;
  for (const auto& [name, value] : parameters) {
    if (name != key) continue;
    if (found) return nullptr;  // said twice: neither is believed
    found = &value;
  }
  return found;
}

// Reads one part's headers into `part`; empty when they are well made, else the fault.
std::string ReadHeaders(std::string_view headers, FormPart& part) {
  // Headers are split at CR LF, and the last line needs none because the caller cuts off the blank
  // line that ends them. Other headers are only counted and checked for form, and a second
  // Content-Type replaces the first.
  bool disposition = false;
  std::size_t count = 0;
  while (!headers.empty()) {
    const std::size_t end = std::min(headers.find(kLineEnd), headers.size());
    const std::string_view line = headers.substr(0, end);
    headers.remove_prefix(std::min(end + kLineEnd.size(), headers.size()));
    if (++count > kMostHeaderLines) return "a part has too many header lines";
    if (line.size() > kMostHeaderLine) return "a part's header line is too long";
    // A CR or LF still in the line was not part of a CR LF pair, the only line end allowed.
    if (line.find_first_of("\r\n") != std::string_view::npos) return "a part's header holds a lone CR or LF";
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return "a part's header line has no name";
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (SameWord(name, "Content-Disposition")) {
      if (disposition) return "a part has two Content-Disposition headers";
      disposition = true;
      // The first word must be form-data, and what follows the first ';' is read as parameters. In
      // those, name is required and filename optional, and a name given twice counts as missing.
      const std::size_t semicolon = std::min(value.find(';'), value.size());
      if (!SameWord(Trimmed(value.substr(0, semicolon)), "form-data"))
        return "a part's Content-Disposition is not form-data";
      const auto parameters = Parameters(value.substr(semicolon));
      if (!parameters) return "a part's Content-Disposition is not well made";
      const std::string* fieldName = Parameter(*parameters, "name");
      if (!fieldName) return "a part has no field name";
      part.name = *fieldName;
      if (const std::string* file = Parameter(*parameters, "filename")) part.fileName = *file;
    } else if (SameWord(name, "Content-Type")) {
      part.contentType = std::string(value);
    }
  }
  if (!disposition) return "a part has no Content-Disposition header";
  return {};
}

}  // namespace

// The type's name is compared without letter case. A boundary given twice counts as missing. For
// example, `multipart/form-data; boundary="ab c"` gives `ab c`.
std::optional<std::string> FormBoundary(std::string_view contentType) {
  const std::size_t semicolon = std::min(contentType.find(';'), contentType.size());
  if (!SameWord(Trimmed(contentType.substr(0, semicolon)), "multipart/form-data")) return std::nullopt;
  const auto parameters = Parameters(contentType.substr(semicolon));
  if (!parameters) return std::nullopt;
  const std::string* boundary = Parameter(*parameters, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMostBoundaryLength ||
      boundary->back() == ' ' || !std::all_of(boundary->begin(), boundary->end(), BoundaryCharacter))
    return std::nullopt;
  return *boundary;
}

FormParts ReadFormParts(std::string_view body, std::string_view boundary) {
  // Every boundary line after the first is CR LF followed by the delimiter, so nextDelimiter both
  // ends one part's content and starts the next boundary line.
  const std::string delimiter = "--" + std::string(boundary);
  const std::string nextDelimiter = std::string(kLineEnd) + delimiter;
  FormParts form;
  // Any fault drops the parts already read, so a refused form never hands back some of its parts.
  const auto fail = [&](std::string fault) {
    form.parts.clear();
    form.fault = std::move(fault);
    return form;
  };
  // The first boundary line: at the start, or after a preamble's line end.
  std::size_t at = 0;
  if (!body.starts_with(delimiter)) {
    at = body.find(nextDelimiter);
    if (at == std::string_view::npos) return fail("the body has no boundary line");
    at += kLineEnd.size();
  }
  // Each round starts with `at` on a delimiter. Take boundary xyz and the body `--xyz` CR LF
  // `Content-Disposition: form-data; name=a` CR LF CR LF `hi` CR LF `--xyz--`. The first round
  // takes `hi` and leaves at on the last `--xyz`, and the second sees `--` after it and stops.
  for (;;) {
    at += delimiter.size();
    std::string_view rest = body.substr(at);
    if (rest.starts_with("--")) break;  // the closing boundary: what follows is ignored
    // Blanks may follow a boundary before its line end.
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(kLineEnd)) return fail("a boundary line does not end with CR LF");
    rest.remove_prefix(kLineEnd.size());
    const std::size_t headersEnd = rest.starts_with(kLineEnd) ? 0 : rest.find("\r\n\r\n");
    if (headersEnd == std::string_view::npos) return fail("a part's headers do not end");
    FormPart part;
    if (std::string fault = ReadHeaders(rest.substr(0, headersEnd), part); !fault.empty())
      return fail(std::move(fault));
    // With no header lines the blank line follows the boundary line at once and ReadHeaders
    // refuses the empty headers. Content starts after that two-byte blank line, or otherwise after
    // the four-byte CR LF CR LF.
    const std::size_t contentStart = headersEnd + (headersEnd == 0 ? 2 : 4);
    const std::string_view afterHeaders = rest.substr(contentStart);
    const std::size_t contentEnd = afterHeaders.find(nextDelimiter);
    if (contentEnd == std::string_view::npos) return fail("a part is not followed by a boundary line");
    part.content = afterHeaders.substr(0, contentEnd);
    // Checked before pushing, so with kMostFormParts at 8 the ninth part read fails the form.
    if (form.parts.size() == kMostFormParts) return fail("the form has too many parts");
    form.parts.push_back(std::move(part));
    // Turns the content's position back into an offset in body and steps past the CR LF, leaving
    // at on the next delimiter.
    at = static_cast<std::size_t>(afterHeaders.data() - body.data()) + contentEnd + kLineEnd.size();
  }
  if (form.parts.empty()) return fail("the form has no parts");
  return form;
}

// Walks every part rather than stopping at the first match, since a later one with the same name
// must turn the answer into nothing.
const FormPart* OnlyPart(const FormParts& form, std::string_view name) {
  const FormPart* found = nullptr;
  for (const FormPart& part : form.parts) {
    if (part.name != name) continue;
    if (found) return nullptr;
    found = &part;
  }
  return found;
}

}  // namespace appgen
