#include "viewer/line_list.h"

#include <stdexcept>

namespace appgen {

LineLink LineList::Append(std::string_view text) {
  if (nodes_.size() >= kNoLine) throw std::length_error("too many lines");
  const auto link = static_cast<LineLink>(nodes_.size());
  LineNode node;
  node.TextStart = texts_.size();
  if (link > 0) node.Prev = link - 1;
  nodes_.push_back(node);
  try {
    texts_.append(text.substr(0, kLineCapacity));
  } catch (...) {
    nodes_.pop_back();
    throw;
  }
  if (link > 0) nodes_[link - 1].Next = link;
  return link;
}

void LineList::Trim() {
  nodes_.shrink_to_fit();
  texts_.shrink_to_fit();
}

void LineList::Release() {
  nodes_ = {};
  texts_ = {};
}

std::string_view LineList::Text(LineLink link) const {
  const LineNode& node = nodes_[link];
  const std::uint64_t end = node.Next == kNoLine ? texts_.size() : nodes_[node.Next].TextStart;
  return std::string_view(texts_).substr(node.TextStart, end - node.TextStart);
}

std::size_t LineList::Bytes() const {
  return nodes_.capacity() * sizeof(LineNode) + texts_.capacity();
}

}  // namespace appgen
