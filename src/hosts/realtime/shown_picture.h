#pragma once
// The picture a real-time front-end has on its screen and the adapter state it was drawn
// from: brought up to date at most once a frame, drawing only what changed.

#include <cstdint>
#include <memory>
#include <optional>

#include "pc/adapter.h"
#include "pc/renderer.h"

namespace appgen {

class ShownPicture {
 public:
  // Black, of the text modes' size, until the first frame.
  ShownPicture();

  // Brings the picture up to the adapter as shown during frame `frame` and returns where
  // it changed; nothing when it is as it was (a frame needs no drawing).
  std::optional<Damage> Update(const Adapter& adapter, std::int64_t frame);

  // Whether the picture is that of this adapter: none shown yet, or the program has
  // written since, means a frame is due.
  bool Shows(const Adapter& adapter) const;

  const Frame& picture() const { return picture_; }

 private:
  Frame picture_;
  std::unique_ptr<Adapter> adapter_ = std::make_unique<Adapter>();
  std::int64_t frame_ = -1;  // the frame drawn (its blink phase), -1 before the first
};

}  // namespace appgen
