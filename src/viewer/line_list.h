#pragma once
// The viewer's line list: one LineNode per line of the document, in file order, linked
// both ways through Prev and Next.
//
// A million-line document must open at once and stay small, so the list is not a node
// on the heap per line: the nodes stand side by side in one array, a link is a node's
// place in that array, and the texts of all lines lie back to back in one buffer. Since
// lines are only ever appended, a node's place is its line number - 1, which is what
// lets the viewer jump a long way without walking the links one by one.

#include <cstdint>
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
  // Where the line's text starts in the list's text buffer; it runs up to where the
  // next line's starts.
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

  const LineNode& operator[](LineLink link) const { return nodes_[link]; }
  std::string_view Text(LineLink link) const;
  std::size_t Count() const { return nodes_.size(); }
  // Memory the list holds (nodes and texts), in bytes.
  std::size_t Bytes() const;

 private:
  std::vector<LineNode> nodes_;
  std::string texts_;
};

}  // namespace appgen
