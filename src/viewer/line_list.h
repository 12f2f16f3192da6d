#pragma once
// The viewer's line list: one LineNode per line of the document, in file order, linked
// both ways through Prev and Next.
//
// A million-line document must open at once and stay small, whatever its lines are like
// (a file of nothing but line ends too), so the list is not a node on the heap per line.
// Since lines are only ever appended, a line's link is its place in the file (line
// number - 1): Prev and Next follow from it, which is also what lets the viewer jump a
// long way without walking the links one by one. What is stored is the texts of all
// lines back to back, a byte per line for its length, and where every 64th line starts:
// about one byte per line besides the text. Everything grows in blocks of a fixed size,
// never by copying what is there into a buffer twice as big, so loading never holds
// much more than the list it ends with.

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

// A link to a LineNode, or kNoLine for none.
using LineLink = std::uint32_t;
inline constexpr LineLink kNoLine = std::numeric_limits<LineLink>::max();

// A line keeps at most this many characters.
inline constexpr std::size_t kLineCapacity = 80;

struct LineNode {
  LineLink Prev = kNoLine;
  LineLink Next = kNoLine;
  // Where the line's text starts: its block of text times the block size, plus its place
  // in the block.
  std::uint64_t TextStart = 0;
};

class LineList {
 public:
  // Appends a line (text of at most kLineCapacity characters) and returns its link.
  // Throws std::length_error when the links run out.
  LineLink Append(std::string_view text);
  // Gives back the room kept for lines still to come.
  void Trim();
  void Release();

  LineNode operator[](LineLink link) const;
  std::string_view Text(LineLink link) const;
  std::size_t Count() const { return lengths_.size(); }
  // Memory the list holds (texts, lengths, starts), in bytes.
  std::size_t Bytes() const;

 private:
  static constexpr LineLink kStartEvery = 64;
  // A line's text never straddles two blocks: one that does not fit in what is left of
  // a block starts the next.
  static constexpr std::uint64_t kTextBlockBytes = std::uint64_t{1} << 16;

  // Where a line of `length` characters goes when the texts so far end at `end`.
  static std::uint64_t Place(std::uint64_t end, std::size_t length);
  std::uint64_t TextStart(LineLink link) const;

  std::vector<std::string> textBlocks_;     // each kTextBlockBytes long at most
  std::uint64_t textEnd_ = 0;               // where the next line's text may go
  std::deque<std::uint8_t> lengths_;        // every line's length
  std::deque<std::uint64_t> blockStarts_;   // where lines 0, 64, 128 ... start
};

}  // namespace appgen
