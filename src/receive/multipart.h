#pragma once
// A form post's body, multipart/form-data: the boundary named in its content type, and
// the parts between the boundary lines, each with its headers. The body comes from the
// web, so nothing in it is trusted: a part is only ever a view into the body, and a body
// that does not follow the form's rules is refused with one sentence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

// The most parts a form may hold; an application's has two.
inline constexpr std::size_t kMostFormParts = 8;

struct FormPart {
  std::string name;                     // Content-Disposition's name
  std::optional<std::string> fileName;  // its filename, for a file field
  std::string contentType;              // as sent, or empty
  std::string_view content;             // the part's bytes, into the body
};

struct FormParts {
  std::vector<FormPart> parts;
  std::string fault;  // empty when the body was read; else the first rule it breaks
};

// The boundary of a `multipart/form-data; boundary=...` content type (the type's name in
// any letter case, the boundary plain or quoted, 1 to 70 characters); nothing for any
// other type or a boundary that breaks the rules.
std::optional<std::string> FormBoundary(std::string_view contentType);

// The parts of `body`, separated by `--boundary` lines, the last followed by
// `--boundary--`; lines end CR LF. Text before the first boundary line and after the
// last is ignored, as the rules allow.
FormParts ReadFormParts(std::string_view body, std::string_view boundary);

// The one part named `name`; nothing when there is none, or more than one.
const FormPart* OnlyPart(const FormParts& form, std::string_view name);

}  // namespace appgen
