// The rules of a call: notices as time runs out, the idle limit, and when to look again.

#include "hosts/door/session_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appgen {
namespace {

constexpr Nanoseconds kMinute = 60 * kSecond;

// Runs the rules from 0 to `until`, checking whenever they ask and at every key; returns
// what they said, as "m:ss text" ("" for a notice taken away, "end ..." for the end).
std::vector<std::string> Said(const SessionLimits& limits, const std::vector<Nanoseconds>& keys,
                             Nanoseconds until) {
  SessionRules rules(0, limits);
  std::vector<std::string> said;
  std::size_t key = 0;
  Nanoseconds now = 0;
  for (int steps = 0; steps < 1000 && now <= until; ++steps) {
    const auto stamp = [&now] {
      const Nanoseconds s = now / kSecond;
      return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
    };
    const SessionVerdict verdict = rules.Check(now);
    if (verdict.notice) said.push_back(stamp() + " " + *verdict.notice);
    if (verdict.end) {
      said.push_back(stamp() + (*verdict.end == SessionEnd::Time ? " end time" : " end idle"));
      break;
    }
    Nanoseconds next = rules.NextCheck();
    EXPECT_GE(next, now) << "no check is asked for in the past";
    if (key < keys.size() && keys[key] <= next) {
      now = keys[key++];
      rules.KeyPressed(now);
    } else {
      now = std::max(next, now);
    }
  }
  return said;
}

TEST(SessionRules, TimeLeftNoticesLastThreeSecondsAndTimeEndsTheCall) {
  SessionLimits limits;
  limits.timeLeft = 7 * kMinute;
  limits.idle = 60 * kMinute;
  const std::vector<std::string> want = {
      "2:00  You have 5 minutes left in this call.", "2:03 ",
      "4:00  You have 3 minutes left in this call.", "4:03 ",
      "5:00  You have 2 minutes left in this call.", "5:03 ",
      "6:00  You have 1 minute left in this call.",  "6:03 ",
      "7:00 end time"};
  EXPECT_EQ(Said(limits, {}, 10 * kMinute), want);
}

TEST(SessionRules, AShortCallIsToldAtOnceAndOnlyOncePerMark) {
  SessionLimits limits;
  limits.timeLeft = 150 * kSecond;  // two and a half minutes: past the 5 and 3 marks
  const std::vector<std::string> want = {"0:00  You have 3 minutes left in this call.", "0:03 ",
                                         "0:30  You have 2 minutes left in this call.", "0:33 ",
                                         "1:30  You have 1 minute left in this call.",  "1:33 ",
                                         "2:30 end time"};
  EXPECT_EQ(Said(limits, {}, 10 * kMinute), want);
}

TEST(SessionRules, IdleWarnsAMinuteBeforeAndAKeyTakesTheWarningAway) {
  SessionLimits limits;
  limits.idle = 3 * kMinute;
  const std::vector<std::string> want = {
      "2:30  No key pressed for a while: this call ends in 1 minute unless you press one.",
      "2:45 ",  // the key at 2:45 takes it away
      "4:45  No key pressed for a while: this call ends in 1 minute unless you press one.",
      "5:45 end idle"};
  EXPECT_EQ(Said(limits, {30 * kSecond, 165 * kSecond}, 10 * kMinute), want);
}

TEST(SessionRules, AOneMinuteIdleLimitWarnsHalfWay) {
  SessionLimits limits;
  limits.idle = kMinute;
  const std::vector<std::string> want = {
      "0:30  No key pressed for a while: this call ends in 30 seconds unless you press one.",
      "1:00 end idle"};
  EXPECT_EQ(Said(limits, {}, 10 * kMinute), want);
}

}  // namespace
}  // namespace appgen
