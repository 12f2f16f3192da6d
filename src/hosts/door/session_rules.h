#pragma once
// A door's rules for one call: the time the caller has left, with notices at 5, 3, 2 and
// 1 minutes, and the idle limit, with a notice a minute before. Pure: the caller says
// what time it is and when keys came, and is told what to show and whether to end.

#include <cstdint>
#include <optional>
#include <string>

#include "hosts/door/door_log.h"
#include "pc/clock.h"

namespace appgen {

struct SessionLimits {
  std::optional<Nanoseconds> timeLeft;  // none: no limit
  Nanoseconds idle = 5 * 60 * kSecond;
};

struct SessionVerdict {
  std::optional<std::string> notice;  // a notice to show from now; "" takes it away
  std::optional<SessionEnd> end;      // the call ends (SessionEnd::Time or Idle)
};

class SessionRules {
 public:
  // How long a time-left notice stays.
  static constexpr Nanoseconds kNoticeTime = 3 * kSecond;

  SessionRules(Nanoseconds start, const SessionLimits& limits);

  void KeyPressed(Nanoseconds now);
  SessionVerdict Check(Nanoseconds now);
  // When Check has something new to say at the latest.
  Nanoseconds NextCheck() const;
  // When the call ends by the rules if nothing changes: the time left or the idle limit,
  // whichever comes first.
  Nanoseconds EndDue() const;

 private:
  Nanoseconds IdleWarning() const;

  std::optional<Nanoseconds> end_;
  Nanoseconds idle_;
  Nanoseconds lastKey_;
  std::size_t nextMark_ = 0;  // the first time-left mark not yet passed
  std::optional<Nanoseconds> noticeUntil_;  // a time-left notice is showing until then
  bool idleNoticeShown_ = false;
  bool clearPending_ = false;
};

}  // namespace appgen
