#pragma once
// How much output may be on its way to the terminal: frames go only as fast as the far
// end shows them. After a frame the host asks the terminal for its cursor position; the
// answers come back in order once everything before them has arrived, so their round
// trips and the bytes between them measure the whole link, buffers included. About
// 100 ms of output is kept on its way. A terminal that does not answer (it answered
// nothing at start, or it stopped answering) gets the output at an assumed rate (the
// caller's link rate where it is known) with less than a second of it on its way,
// however large a frame is. No I/O and no clock of its own: the host says what happened.

#include <cstdint>
#include <deque>

#include "pc/clock.h"

namespace appgen {

class LinkPacer {
 public:
  // The output kept on its way: a key's effect waits behind no more than this.
  static constexpr Nanoseconds kInFlight = 100 * kMillisecond;
  // What may be on its way before the first answer has measured the link.
  static constexpr std::uint64_t kFirstBudget = 4096;
  // Never less than this (a frame larger than the budget still goes when nothing is
  // on its way).
  static constexpr std::uint64_t kSmallestBudget = 1024;
  // A question follows this many bytes at least: a small change (a menu turn, a typed
  // key) costs no question, and the bytes it has not covered count with the next one's.
  static constexpr std::uint64_t kQuestionAfter = 1024;
  // Questions on their way at most.
  static constexpr std::size_t kMostQuestions = 32;
  // A question unanswered this long: the terminal does not answer them.
  static constexpr Nanoseconds kNoAnswer = kSecond;
  // The rate assumed for a terminal that does not answer, in bytes a second (1 Mbit/s),
  // unless the link's own rate is known (AssumeRate).
  static constexpr std::uint64_t kUnansweredRate = 125000;
  // Output on its way at the assumed rate, at most: a key's effect, or the end of the
  // session, waits behind no more than this.
  static constexpr Nanoseconds kMostQueued = 750 * kMillisecond;
  // Before the link is measured, a question waits also for its bytes to cross a link
  // this slow (128 kbit/s) before the terminal counts as not answering.
  static constexpr std::uint64_t kSlowestRate = 16000;

  // `bytes` go to the terminal at `now`; Written says when the write ended (it blocks
  // while the terminal does not read).
  void Sent(std::uint64_t bytes, Nanoseconds now);
  void Written(Nanoseconds now);
  // Whether a question should follow the bytes just sent: enough have gone since the last
  // one (and the terminal has not stopped answering, nor left too many unanswered).
  bool WantsQuestion(Nanoseconds now) const;
  // A question went out after everything sent so far.
  void Asked(Nanoseconds now);
  // The answer to the oldest question on its way came at `now`.
  void Answered(Nanoseconds now);

  // The rate to assume until the link is measured or where it never is, in bytes a
  // second (at least 1).
  void AssumeRate(std::uint64_t bytesPerSecond);
  std::uint64_t AssumedRate() const { return assumedRate_; }
  // `bytes` of what was sent have been written to the terminal at `now` (a frame may be
  // written a piece at a time, as Room allows).
  void Wrote(std::uint64_t bytes, Nanoseconds now);
  // The terminal answered nothing at start: it is paced at the assumed rate from the
  // first byte, until an answer comes after all.
  void AnswersNothing() { silent_ = true; }
  // Bytes that may be written now: all of them while answers pace the frames; for a
  // terminal that does not answer, what keeps no more than kMostQueued of output on its
  // way at the assumed rate.
  std::uint64_t Room(Nanoseconds now) const;
  // When there is room again (now where there is).
  Nanoseconds RoomAt(Nanoseconds now) const;

  // Whether a frame may be sent now.
  bool MaySend(Nanoseconds now) const;
  // When MaySend may next become true without an answer (for a terminal that does not
  // answer); `now` while it is true.
  Nanoseconds NextChance(Nanoseconds now) const;

  // Figures for tests and benchmarks.
  std::uint64_t Budget() const;
  std::uint64_t InFlight() const { return sent_ - delivered_; }
  std::uint64_t Rate() const { return rate_; }  // bytes a second, 0 before measured
  Nanoseconds RoundTrip() const { return roundTrip_; }
  bool Answering(Nanoseconds now) const;

 private:
  struct Question {
    Nanoseconds asked = 0;
    std::uint64_t after = 0;  // bytes sent before it
  };

  // Output thought to be on its way at the assumed rate, as of `queuedAt_`.
  std::uint64_t Queued(Nanoseconds now) const;
  bool Measured() const { return rate_ > 0; }

  std::deque<Question> questions_;
  std::uint64_t assumedRate_ = kUnansweredRate;
  bool silent_ = false;
  std::uint64_t queued_ = 0;
  Nanoseconds queuedAt_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t delivered_ = 0;   // bytes known to have arrived (before the last answer)
  std::uint64_t questioned_ = 0;  // bytes sent before the last question
  Nanoseconds lastAnswer_ = -1;
  std::uint64_t rate_ = 0;
  std::deque<std::uint64_t> rateSamples_;
  Nanoseconds roundTrip_ = 0;
  // For a terminal that does not answer: the last bytes sent and when.
  Nanoseconds lastSent_ = 0;
  std::uint64_t lastSentBytes_ = 0;
  // The last write that had to wait for the terminal: answers that came meanwhile are
  // read only after it, so the time they were read says nothing of when they came.
  Nanoseconds writeStarted_ = 0;
  Nanoseconds heldFrom_ = -1;
  Nanoseconds heldUntil_ = -1;
};

}  // namespace appgen
