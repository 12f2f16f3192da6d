#include "form/file_name.h"

#include "files/data_lookup.h"

namespace appgen {

namespace {

constexpr char kFiller = '_';

bool SafeInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Character `position` (1-based) of the number, screened for use in a name.
char NameCharacter(std::string_view bbsNumber, std::size_t position) {
  if (position > bbsNumber.size()) return kFiller;
  const char c = bbsNumber[position - 1];
  return SafeInName(c) ? c : kFiller;
}

}  // namespace

std::string ApplicationFileName(std::string_view bbsNumber) {
  if (bbsNumber.empty()) return std::string(kNoNumberFileName);
  std::string name;
  for (std::size_t position = 5; position <= 12; ++position) {
    name += NameCharacter(bbsNumber, position);
  }
  name += '.';
  for (std::size_t position = 1; position <= 3; ++position) {
    name += NameCharacter(bbsNumber, position);
  }
  // A file the program reads would be replaced, or shadowed where it is installed.
  if (IsProgramFileName(name)) return std::string(kNoNumberFileName);
  return name;
}

}  // namespace appgen
