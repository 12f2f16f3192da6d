#include "viewer/line_list.h"

#include <stdexcept>

namespace appgen {

static_assert(kLineCapacity <= 0xFF, "a line's length is kept in a byte");

LineLink LineList::Append(std::string_view text) {
  if (lengths_.size() >= kNoLine) throw std::length_error("too many lines");
  const auto link = static_cast<LineLink>(lengths_.size());
  text = text.substr(0, kLineCapacity);
  // Each step either completes or throws before the list has changed.
  if (link % kStartEvery == 0) blockStarts_.push_back(texts_.size());
  try {
    lengths_.push_back(static_cast<std::uint8_t>(text.size()));
    try {
      texts_.append(text);
    } catch (...) {
      lengths_.pop_back();
      throw;
    }
  } catch (...) {
    if (link % kStartEvery == 0) blockStarts_.pop_back();
    throw;
  }
  return link;
}

void LineList::Trim() {
  texts_.shrink_to_fit();
  lengths_.shrink_to_fit();
  blockStarts_.shrink_to_fit();
}

void LineList::Release() {
  texts_ = {};
  lengths_ = {};
  blockStarts_ = {};
}

std::uint64_t LineList::TextStart(LineLink link) const {
  std::uint64_t start = blockStarts_[link / kStartEvery];
  for (LineLink line = link - link % kStartEvery; line < link; ++line) start += lengths_[line];
  return start;
}

LineNode LineList::operator[](LineLink link) const {
  LineNode node;
  if (link > 0) node.Prev = link - 1;
  if (link + 1 < lengths_.size()) node.Next = link + 1;
  node.TextStart = TextStart(link);
  return node;
}

std::string_view LineList::Text(LineLink link) const {
  return std::string_view(texts_).substr(TextStart(link), lengths_[link]);
}

std::size_t LineList::Bytes() const {
  return texts_.capacity() + lengths_.capacity() + blockStarts_.capacity() * sizeof(std::uint64_t);
}

}  // namespace appgen
