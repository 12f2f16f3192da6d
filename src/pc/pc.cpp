#include "pc/pc.h"

#include <algorithm>

namespace appgen {

void NoHost::KeyboardEmpty(Pc& pc, bool blocking) {
  if (blocking) pc.Elapse(pc.clock.NextFrameStart() - pc.clock.Now());
}

void Pc::OutPort(std::uint16_t port, std::uint8_t value) {
  lastActivity_ = Activity::Other;
  switch (port) {
    case 0x3C8:
      adapter.WriteDacIndex(value);
      break;
    case 0x3C9:
      adapter.WriteDacData(value);
      Elapse(kDacWriteCost);
      break;
    default:
      break;
  }
}

std::uint8_t Pc::InPort(std::uint16_t port) {
  if (port != 0x3DA) {
    lastActivity_ = Activity::Other;
    return 0xFF;
  }
  const std::uint8_t status = clock.InRetrace() ? 0x09 : 0x01;
  // A program that polls the status port sees the same value until the next edge of the
  // retrace. The second read of an unchanged value skips the polling loop's idle turns
  // and lands exactly on that edge, so a retrace wait costs no host CPU.
  Nanoseconds cost = kPortReadCost;
  if (lastActivity_ == Activity::StatusRead && status == lastStatus_) {
    cost = clock.NextRetraceEdge() - clock.Now();
  }
  lastActivity_ = Activity::StatusRead;
  lastStatus_ = status;
  Wait(cost);
  lastActivity_ = Activity::StatusRead;
  return status;
}

void Pc::Wait(Nanoseconds duration) {
  lastActivity_ = Activity::Other;
  clock.Advance(duration);
  host_->Sync(*this);
}

void Pc::Elapse(Nanoseconds duration) {
  if (clock.Advance(duration)) host_->Sync(*this);
}

KeyPress Pc::WaitForKey() {
  lastActivity_ = Activity::Other;
  while (keyboard.Empty()) host_->KeyboardEmpty(*this, true);
  return *keyboard.Take();
}

bool Pc::TestForKey() {
  const bool busyLoop = lastActivity_ == Activity::KeyTestEmpty;
  Wait(kKeyTestCost);
  if (keyboard.Empty()) host_->KeyboardEmpty(*this, false);
  if (keyboard.Empty() && busyLoop) {
    // Nothing but keyboard tests since the last one: the program is idling. Let time run
    // to the next frame, where a front-end takes new input.
    Elapse(clock.NextFrameStart() - clock.Now());
  }
  const bool waiting = !keyboard.Empty();
  lastActivity_ = waiting ? Activity::Other : Activity::KeyTestEmpty;
  return waiting;
}

}  // namespace appgen
