#include "hosts/door/door_port.h"

#include <algorithm>

namespace appgen {

namespace {

constexpr int kColumns = 80;
// What a caller's terminal may claim at most (NAWS takes up to 65535 either way).
constexpr int kMostCells = 255;
// Once the rules have ended the call, how long the last bytes (putting the caller's
// terminal back) may wait for a caller who does not read.
constexpr Nanoseconds kEndedWriteGrace = 300 * kMillisecond;
// How far the rules' clock and the channel's may be apart.
constexpr Nanoseconds kClockSlack = 50 * kMillisecond;

}  // namespace

DoorPort::DoorPort(TerminalPort& channel, const DoorPortSettings& settings,
                   std::function<Nanoseconds()> wallClock)
    : channel_(channel),
      settings_(settings),
      wallClock_(std::move(wallClock)),
      rules_(Wall(), settings.limits) {}

PortEvents DoorPort::Wait(Nanoseconds deadline, bool programIdle) {
  // Wake for the rules as well; their clock may run apart from the channel's.
  const Nanoseconds untilRules = std::max<Nanoseconds>(0, rules_.NextCheck() - Wall());
  const Nanoseconds wake = std::min(deadline, channel_.Now() + untilRules);
  PortEvents events = channel_.Wait(wake, programIdle);
  // A door is not stopped and continued by its caller.
  events.suspend = false;
  if (settings_.telnet && !events.bytes.empty()) {
    std::string keys;
    telnet_.Decode(events.bytes, keys);
    events.bytes = std::move(keys);
    const std::string replies = telnet_.TakeReplies();
    if (!replies.empty() && !channel_.Write(replies)) events.closed = true;
    if (const auto size = telnet_.TakeWindowSize()) {
      windowSize_ = size;
      events.resized = true;
    }
  }
  if (!events.bytes.empty()) rules_.KeyPressed(Wall());
  SessionVerdict verdict = rules_.Check(Wall());
  if (verdict.end) ended_ = verdict.end;
  if (ended_) events.endCode = *ended_ == SessionEnd::Time ? kTimeUpExit : kIdleExit;
  events.notice = std::move(verdict.notice);
  return events;
}

bool DoorPort::Write(std::string_view bytes) {
  const Nanoseconds untilEnd = ended_ ? kEndedWriteGrace : std::max<Nanoseconds>(0, rules_.EndDue() - Wall());
  if (channel_.WriteBy(settings_.telnet ? TelnetFilter::Encode(bytes) : std::string(bytes),
                       channel_.Now() + untilEnd)) {
    return true;
  }
  // Held up to the rules' end (the two clocks may differ by a little): the rules ended it.
  if (!ended_ && Wall() + kClockSlack >= rules_.EndDue()) {
    ended_ = rules_.Check(std::max(Wall(), rules_.EndDue())).end;
  }
  return false;
}

TerminalSize DoorPort::Size() {
  TerminalSize size = channel_.Size();
  if (windowSize_) {
    size.columns = windowSize_->columns;
    size.rows = windowSize_->rows;
  } else if (settings_.channelSize) {
    // the pty's size, as the channel says
  } else if (capabilities_.columns > 0 && capabilities_.rows > 0) {
    size.columns = capabilities_.columns;
    size.rows = capabilities_.rows;
  } else {
    size.columns = kColumns;
    size.rows = settings_.fallbackRows;
  }
  if (settings_.rows) size.rows = *settings_.rows;
  size.columns = std::clamp(size.columns, 1, kMostCells);
  size.rows = std::clamp(size.rows, 1, kMostCells);
  return size;
}

}  // namespace appgen
