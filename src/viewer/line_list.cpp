/*
 * Stores the viewer's lines compactly: texts packed into blocks of 64 KiB, one length byte per
 * line, and the text start of every 64th line. Append places each text so it never crosses a block
 * end, and TextStart rebuilds any line's start by replaying that placement from the nearest stored
 * start. Links are plain line indices, so Prev and Next are computed, not stored.
 */
#include "viewer/line_list.h"

#include <algorithm>
#include <stdexcept>

namespace appgen {

static_assert(kLineCapacity <= 0xFF, "a line's length is kept in a byte");

namespace {

// What the deques hold in whole nodes: libstdc++ gives each node 512 bytes.
constexpr std::size_t kDequeNodeBytes = 512;

std::size_t DequeBytes(std::size_t elements, std::size_t elementBytes) {
  // Elements per 512-byte node, at least one: 8-byte starts give 64 per node.
  const std::size_t perNode = std::max<std::size_t>(1, kDequeNodeBytes / elementBytes);
  // Rounded up to whole nodes: 65 eight-byte starts take 2 nodes, 1024 bytes.
  return (elements + perNode - 1) / perNode * kDequeNodeBytes;
}

}  // namespace

std::uint64_t LineList::Place(std::uint64_t end, std::size_t length) {
  // A text that fits stays: end 65530 with length 6 reaches exactly 65536 and stays put, while
  // length 7 moves to 65536, the next block's start.
  if (end % kTextBlockBytes + length <= kTextBlockBytes) return end;
  return (end / kTextBlockBytes + 1) * kTextBlockBytes;
}

LineLink LineList::Append(std::string_view text) {
  if (lengths_.size() >= kNoLine) throw std::length_error("too many lines");
  const auto link = static_cast<LineLink>(lengths_.size());
  // Longer lines are cut so the length fits in its byte.
  text = text.substr(0, kLineCapacity);
  const std::uint64_t start = Place(textEnd_, text.size());
  const auto block = static_cast<std::size_t>(start / kTextBlockBytes);
  // Each step either completes or throws before the list has changed.
  const bool newBlock = !text.empty() && block == textBlocks_.size();
  if (newBlock) {
    std::string fresh;
    fresh.reserve(kTextBlockBytes);
    textBlocks_.push_back(std::move(fresh));
  }
  try {
    // Every 64th line keeps its start as the anchor TextStart replays from.
    if (link % kStartEvery == 0) blockStarts_.push_back(start);
    try {
      lengths_.push_back(static_cast<std::uint8_t>(text.size()));
    } catch (...) {
      // Removing the start just added keeps lengths_ and blockStarts_ in step.
      if (link % kStartEvery == 0) blockStarts_.pop_back();
      throw;
    }
  } catch (...) {
    if (newBlock) textBlocks_.pop_back();
    throw;
  }
  // Within the block's reserved room: cannot throw.
  if (!text.empty()) textBlocks_[block].append(text);
  textEnd_ = start + text.size();
  return link;
}

void LineList::Trim() {
  if (!textBlocks_.empty()) textBlocks_.back().shrink_to_fit();
  textBlocks_.shrink_to_fit();
  lengths_.shrink_to_fit();
  blockStarts_.shrink_to_fit();
}

void LineList::Release() {
  textBlocks_ = {};
  textEnd_ = 0;
  lengths_ = {};
  blockStarts_ = {};
}

std::uint64_t LineList::TextStart(LineLink link) const {
  const LineLink first = link - link % kStartEvery;
  std::uint64_t start = blockStarts_[link / kStartEvery];
  for (LineLink line = first; line < link; ++line) start = Place(start + lengths_[line], lengths_[line + 1]);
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
  const std::size_t length = lengths_[link];
  // Empty lines return before TextStart, so they need no block.
  if (length == 0) return {};
  const std::uint64_t start = TextStart(link);
  return std::string_view(textBlocks_[static_cast<std::size_t>(start / kTextBlockBytes)])
      .substr(static_cast<std::size_t>(start % kTextBlockBytes), length);
}

std::size_t LineList::Bytes() const {
  // Counts capacity, not size, so room reserved for lines still to come shows until Trim.
  std::size_t texts = textBlocks_.capacity() * sizeof(std::string);
  for (const auto& block : textBlocks_) texts += block.capacity();
  return texts + DequeBytes(lengths_.size(), 1) + DequeBytes(blockStarts_.size(), sizeof(std::uint64_t));
}

}  // namespace appgen
