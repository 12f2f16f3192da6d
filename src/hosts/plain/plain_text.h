#pragma once
// Text for a plain, line-by-line terminal: the screen's code page 437 characters as
// ASCII, and lines no longer than a narrow terminal or a braille line takes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

// The longest line plain mode writes: one less than 80 columns, so that no terminal
// wraps a line on its own.
inline constexpr std::size_t kPlainLineWidth = 79;

// A code page 437 character as ASCII: letters without their accents, lines and corners
// as - | + =, blocks as #, the shades as blanks.
std::string_view AsciiFor(std::uint8_t character);

// Code page 437 text as ASCII, blanks at the end dropped.
std::string AsciiText(std::span<const std::uint8_t> text);
std::string AsciiText(std::string_view cp437);

// `text` broken at blanks into lines of at most `width` characters (a word longer than
// that is cut); runs of blanks inside a line are kept, those at a break dropped. An
// empty text is one empty line.
std::vector<std::string> WrapLine(std::string_view text, std::size_t width = kPlainLineWidth);

// Drops blanks at both ends, and joins the letters of a spaced-out word
// ("A p p l i c a t i o n  G e n e r a t o r" becomes "Application Generator"); any
// other run of blanks becomes one.
std::string Tidy(std::string_view text);

// Whether a line is only a rule: three or more of - = _ ~ (or code page 437's single and
// double horizontal lines) and blanks. A listener is better off without it.
bool IsRuleLine(std::string_view text);

// A line whose words are all spaced-out letters ("C O R V O N E T") with its letters
// joined, the indent kept, so that it is read as a word; any other line as it is.
std::string JoinSpacedLetters(std::string_view text);

}  // namespace appgen
