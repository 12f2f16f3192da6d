/*
 * Turns code page 437 screen bytes into ASCII and shapes the result into lines that a plain
 * terminal or a listener can take. AsciiFor maps one byte through three ranges, AsciiText joins
 * those strings and trims the end, and WrapLine cuts the result to a width. Tidy collapses runs of
 * blanks and joins spaced-out letters. IsRuleLine and JoinSpacedLetters decide line by line
 * whether to drop a rule or to join a spaced word through Tidy. Only the space character counts as
 * a blank throughout, so a tab stays part of a word.
 */
#include "hosts/plain/plain_text.h"

#include <algorithm>
#include <array>

namespace appgen {

namespace {

// 80h-FFh.
constexpr std::array<std::string_view, 128> kHighAscii = {
    "C", "u",   "e",  "a",   "a",   "a", "a",  "c",
    "e", "e",   "e",  "i",   "i",   "i", "A",  "A",  // 80
    "E", "ae",  "AE", "o",   "o",   "o", "u",  "u",
    "y", "O",   "U",  "c",   "L",   "Y", "Pt", "f",  // 90
    "a", "i",   "o",  "u",   "n",   "N", "a",  "o",
    "?", "-",   "-",  "1/2", "1/4", "!", "<<", ">>",  // A0
    " ", " ",   "#",  "|",   "+",   "+", "+",  "+",
    "+", "+",   "|",  "+",   "+",   "+", "+",  "+",  // B0
    "+", "+",   "+",  "+",   "-",   "+", "+",  "+",
    "+", "+",   "+",  "+",   "+",   "=", "+",  "+",  // C0
    "+", "+",   "+",  "+",   "+",   "+", "+",  "+",
    "+", "+",   "+",  "#",   "#",   "#", "#",  "#",  // D0
    "a", "ss",  "G",  "pi",  "S",   "s", "u",  "t",
    "F", "Th",  "O",  "d",   "oo",  "f", "e",  "n",  // E0
    "=", "+/-", ">=", "<=",  " ",   " ", "/",  "~",
    "o", ".",   ".",  "v",   "n",   "2", "*",  " ",  // F0
};

// 00h-1Fh: the PC's graphic glyphs.
constexpr std::array<std::string_view, 32> kLowAscii = {
    " ", "*", "*", "*",  "*", "*", "*", "*", "*", "o", "*", "*", "*", "*", "*", "*",  // 00
    ">", "<", "|", "!!", "P", "S", "-", "|", "^", "v", ">", "<", "L", "-", "^", "v",  // 10
};

bool Blank(char c) {
  return c == ' ';
}

// The two high bytes let a rule drawn in the screen's own characters count as well as one drawn in
// ASCII.
bool IsRuleCharacter(char c) {
  const auto byte = static_cast<std::uint8_t>(c);
  return c == '-' || c == '=' || c == '_' || c == '~' || byte == 0xC4 || byte == 0xCD;
}

// Any byte from 0x80 up counts as a letter, whatever it draws.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<std::uint8_t>(c) >= 0x80;
}

}  // namespace

std::string_view AsciiFor(std::uint8_t character) {
  // The table is static so that the one-character views returned below point into storage that
  // outlives the call; entry i holds the character 0x20 + i.
  static constexpr auto kPrintable = [] {
    std::array<char, 96> table{};
    for (int i = 0; i < 95; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(0x20 + i);
    return table;
  }();
  if (character < 0x20) return kLowAscii[character];
  // DEL reads as a blank, so AsciiText trims it at a line's end just as it trims a space.
  if (character == 0x7F) return " ";
  if (character < 0x80) return {&kPrintable[character - 0x20u], 1};
  return kHighAscii[character - 0x80u];
}

std::string AsciiText(std::span<const std::uint8_t> text) {
  std::string out;
  // Byte 0x00 also maps to a blank, so a row of NUL cells ends up empty after the trim below.
  for (const std::uint8_t c : text) out += AsciiFor(c);
  while (!out.empty() && Blank(out.back())) out.pop_back();
  return out;
}

std::string AsciiText(std::string_view cp437) {
  // Reading the chars as unsigned bytes keeps bytes above 0x7F from indexing the tables as
  // negative values.
  return AsciiText(std::span(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size()));
}

std::vector<std::string> WrapLine(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    // Break at the last blank that leaves the line within the width.
    std::size_t cut = text.rfind(' ', width);
    // rfind may return the blank at index width itself, because the line is text[0, cut) and so
    // still fits: "ab cd" at width 2 breaks at 2 into "ab" and "cd".
    std::size_t next = cut;
    // With no usable blank, or one only at the start, the word is cut hard at the width:
    // "abcdefgh" at width 5 gives "abcde" and "fgh".
    if (cut == std::string_view::npos || cut == 0) {
      cut = width;
      next = width;
    }
    std::string_view line = text.substr(0, cut);
    while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(next);
    while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  }
  // An empty input still yields one empty line.
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

std::string Tidy(std::string_view text) {
  // Words as the blanks part them, with the width of the gap before each.
  struct Word {
    std::string_view text;
    std::size_t gap = 0;
  };
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && Blank(text[i])) ++i;
    const std::size_t gap = i - start;
    const std::size_t begin = i;
    while (i < text.size() && !Blank(text[i])) ++i;
    if (i > begin) words.push_back({text.substr(begin, i - begin), gap});
  }
  std::size_t single = 0;
  for (const Word& word : words) single += word.text.size() == 1 ? 1 : 0;
  // Spaced out: every word one character, words parted by two blanks or more.
  const bool spacedOut = words.size() > 2 && single == words.size();
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // A spaced-out word keeps a blank only where its gap was two or more: "A p p  G o" gives "App
    // Go". Otherwise every gap becomes one blank, and leading blanks vanish because the first word
    // gets none.
    if (k > 0 && (!spacedOut || words[k].gap > 1)) out += ' ';
    out += words[k].text;
  }
  return out;
}

bool IsRuleLine(std::string_view text) {
  std::size_t rule = 0;
  for (const char c : text) {
    if (Blank(c)) continue;
    if (!IsRuleCharacter(c)) return false;
    ++rule;
  }
  // An empty or all-blank line has no rule characters, so it is not a rule; "- -", with only two,
  // is not one either.
  return rule >= 3;
}

std::string JoinSpacedLetters(std::string_view text) {
  // On an all-blank line find_first_not_of returns npos. The min turns that into the line's
  // length, which leaves rest empty and returns the line unchanged.
  const std::size_t indent = std::min(text.find_first_not_of(' '), text.size());
  const std::string_view rest = text.substr(indent);
  // Letters each on their own: no two non-blanks side by side, at least three letters.
  std::size_t letters = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (Blank(rest[i])) continue;
    if (!IsLetter(rest[i]) || (i + 1 < rest.size() && !Blank(rest[i + 1]))) return std::string(text);
    ++letters;
  }
  // Fewer than three letters, as in "A B", stay as written.
  if (letters < 3) return std::string(text);
  return std::string(text.substr(0, indent)) + Tidy(rest);
}

}  // namespace appgen
