#pragma once
// The saved application's name, made from the BBS number typed as answer 13.

#include <string>
#include <string_view>

namespace appgen {

// The name for an application with no BBS number.
inline constexpr std::string_view kNoNumberFileName = "NONUMBER.000";

// An 8.3 name from a number written 123-456-7890: its characters 5-12, '.', its
// characters 1-3, so 456-7890.123. The number is typed by the user, so the name only
// ever holds ASCII letters, digits and '-' around the one '.': any other character, and
// any position past the end of a short number, becomes '_'. The file therefore stays
// in the current folder and is never hidden. A name that would be one of the files the
// program reads (fnt-broadway gives broadway.fnt) is not used: the application goes
// under the name for no number instead.
std::string ApplicationFileName(std::string_view bbsNumber);

}  // namespace appgen
