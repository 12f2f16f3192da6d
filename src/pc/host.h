#pragma once
// What the emulated PC asks of the front-end that shows it.

namespace appgen {

class Pc;

class Host {
 public:
  virtual ~Host() = default;

  // Emulated time has moved on: a frame boundary was passed, or the program waits
  // (a delay, a retrace wait, a keyboard test). The front-end presents a frame when one
  // is due, takes input into the keyboard buffer and runs whatever is due by now.
  virtual void Sync(Pc& pc) = 0;

  // The program reads (blocking) or tests the keyboard and finds it empty. For a read,
  // the front-end must put a key into the buffer or let emulated time pass (the PC asks
  // again); it may end the program by throwing ProgramExit.
  virtual void KeyboardEmpty(Pc& pc, bool blocking) = 0;
};

// A PC with nobody watching: time passes, keys never come.
class NoHost final : public Host {
 public:
  void Sync(Pc&) override {}
  void KeyboardEmpty(Pc& pc, bool blocking) override;
};

}  // namespace appgen
