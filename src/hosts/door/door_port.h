#pragma once
// The caller's terminal as the door sees it: the channel (standard input and output, or
// a socket), telnet taken off and put on where there is telnet, the screen size from
// wherever it is known, and the session's rules checked at every wait.

#include <functional>
#include <optional>

#include "hosts/door/session_rules.h"
#include "hosts/door/telnet.h"
#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/terminal_port.h"

namespace appgen {

struct DoorPortSettings {
  bool telnet = false;
  std::optional<int> rows;    // the caller's rows as the sysop or the caller said (--rows)
  bool channelSize = false;   // the channel knows the size (a pty sized to the caller)
  int fallbackRows = 24;      // the rows when nothing else tells (the drop file's, or 24)
  // Sizes, first to last: --rows; the telnet window size; the pty's; where the cursor
  // stopped in the start-up probe; fallbackRows.
  SessionLimits limits;
};

// Exit codes of the calls the rules end.
inline constexpr int kTimeUpExit = 110;
inline constexpr int kIdleExit = 111;

class DoorPort final : public TerminalPort {
 public:
  // `wallClock` gives the time for the session's rules (the channel's clock if empty).
  DoorPort(TerminalPort& channel, const DoorPortSettings& settings,
           std::function<Nanoseconds()> wallClock = {});

  Nanoseconds Now() override { return channel_.Now(); }
  PortEvents Wait(Nanoseconds deadline, bool programIdle) override;
  bool Write(std::string_view bytes) override;
  TerminalSize Size() override;
  void Resynchronise(Nanoseconds emulatedNow) override { channel_.Resynchronise(emulatedNow); }
  void Probed(const TerminalCapabilities& answers) override { capabilities_ = answers; }

  // What the caller's terminal said about itself at start (CTerm's answer among it).
  const TerminalCapabilities& Capabilities() const { return capabilities_; }

  // Why the rules ended the call, if they did.
  std::optional<SessionEnd> Ended() const { return ended_; }

 private:
  Nanoseconds Wall() { return wallClock_ ? wallClock_() : channel_.Now(); }

  TerminalPort& channel_;
  DoorPortSettings settings_;
  std::function<Nanoseconds()> wallClock_;
  TelnetFilter telnet_;
  std::optional<TelnetWindowSize> windowSize_;
  TerminalCapabilities capabilities_;
  SessionRules rules_;
  std::optional<SessionEnd> ended_;
};

}  // namespace appgen
