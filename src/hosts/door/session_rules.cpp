/*
 * Keeps the clock of one door call: a fixed end set from the time left, and an idle end that moves
 * with each key. The host calls KeyPressed on input and Check whenever NextCheck's time comes,
 * then shows the verdict's notice. The fields nextMark_, noticeUntil_, idleNoticeShown_ and
 * clearPending_ carry over between calls, so each notice is given once and later taken away.
 */
#include "hosts/door/session_rules.h"

#include <algorithm>
#include <array>
#include <limits>

namespace appgen {

namespace {

constexpr Nanoseconds kMinute = 60 * kSecond;
// Minutes left at which the caller is told.
constexpr std::array<Nanoseconds, 4> kMarks = {5 * kMinute, 3 * kMinute, 2 * kMinute, kMinute};

std::string Span(Nanoseconds span) {
  // Whole minutes read as minutes; anything else becomes seconds, rounded up: 120 s gives "2
  // minutes", 61.5 s gives "62 seconds".
  if (span >= kMinute && span % kMinute == 0) {
    const Nanoseconds minutes = span / kMinute;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  return std::to_string((span + kSecond - 1) / kSecond) + " seconds";
}

}  // namespace

SessionRules::SessionRules(Nanoseconds start, const SessionLimits& limits)
    : idle_(limits.idle), lastKey_(start) {
  if (limits.timeLeft) end_ = start + *limits.timeLeft;
}

void SessionRules::KeyPressed(Nanoseconds now) {
  lastKey_ = now;
  if (idleNoticeShown_) {
    idleNoticeShown_ = false;
    clearPending_ = true;
  }
}

// A minute before the idle limit; half way for limits of a minute or less.
Nanoseconds SessionRules::IdleWarning() const {
  return lastKey_ + (idle_ > kMinute ? idle_ - kMinute : idle_ / 2);
}

SessionVerdict SessionRules::Check(Nanoseconds now) {
  SessionVerdict verdict;
  if (end_ && now >= *end_) {
    verdict.end = SessionEnd::Time;
    return verdict;
  }
  if (now >= lastKey_ + idle_) {
    verdict.end = SessionEnd::Idle;
    return verdict;
  }
  // A key pressed after the idle notice, or a time-left notice that has had its kNoticeTime,
  // clears the line before anything new is said.
  if (clearPending_ || (noticeUntil_ && now >= *noticeUntil_)) {
    verdict.notice = "";
    clearPending_ = false;
    noticeUntil_.reset();
  }
  if (end_) {
    const Nanoseconds left = *end_ - now;
    bool passed = false;
    // Every mark already behind is passed at once, so a late check gives one notice. With 150 s
    // left and nextMark_ 0, marks 5 and 3 are passed and nextMark_ becomes 2.
    while (nextMark_ < kMarks.size() && left <= kMarks[nextMark_]) {
      ++nextMark_;
      passed = true;
    }
    if (passed) {
      // Rounded up: 150 s left reads "3 minutes".
      const Nanoseconds minutes = (left + kMinute - 1) / kMinute;
      verdict.notice = " You have " + Span(minutes * kMinute) + " left in this call.";
      noticeUntil_ = now + kNoticeTime;
      // The time-left notice replaces an idle notice, which may come back once noticeUntil_ is
      // cleared.
      idleNoticeShown_ = false;
    }
  }
  if (!idleNoticeShown_ && !noticeUntil_ && now >= IdleWarning()) {
    verdict.notice = " No key pressed for a while: this call ends in " +
                     Span(lastKey_ + idle_ - now) + " unless you press one.";
    idleNoticeShown_ = true;
  }
  return verdict;
}

Nanoseconds SessionRules::NextCheck() const {
  Nanoseconds next = lastKey_ + idle_;
  if (!idleNoticeShown_) next = std::min(next, IdleWarning());
  // A pending clear asks for a check at once.
  if (clearPending_) next = std::numeric_limits<Nanoseconds>::min();
  if (noticeUntil_) next = std::min(next, *noticeUntil_);
  if (end_) {
    next = std::min(next, *end_);
    if (nextMark_ < kMarks.size()) next = std::min(next, *end_ - kMarks[nextMark_]);
  }
  return next;
}

Nanoseconds SessionRules::EndDue() const {
  const Nanoseconds idleEnd = lastKey_ + idle_;
  return end_ ? std::min(*end_, idleEnd) : idleEnd;
}

}  // namespace appgen
