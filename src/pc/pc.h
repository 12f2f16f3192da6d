#pragma once
// The emulated PC: one object holding its devices, passed to every operation that
// touches hardware. Port I/O and waits charge emulated time and call the front-end.

#include <cstdint>

#include "pc/adapter.h"
#include "pc/clock.h"
#include "pc/host.h"
#include "pc/keyboard.h"

namespace appgen {

class Pc {
 public:
  explicit Pc(Host& host) : host_(&host) {}
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Adapter adapter;
  Keyboard keyboard;
  Clock clock;

  Host& host() { return *host_; }

  // I/O ports: 3C8h/3C9h colour table, 3DAh input status.
  void OutPort(std::uint16_t port, std::uint8_t value);
  std::uint8_t InPort(std::uint16_t port);

  // The program waits this long (a millisecond delay).
  void Wait(Nanoseconds duration);

  // Lets emulated time pass, calling the front-end when a frame boundary is passed.
  // Front-ends use it to move time while the program waits for a key.
  void Elapse(Nanoseconds duration);

  // int 16h: AH=00h waits for a key and takes it; AH=01h tests without taking.
  KeyPress WaitForKey();
  bool TestForKey();

 private:
  enum class Activity : std::uint8_t { Other, KeyTestEmpty, StatusRead };

  Host* host_;
  Activity lastActivity_ = Activity::Other;
  std::uint8_t lastStatus_ = 0;
};

}  // namespace appgen
