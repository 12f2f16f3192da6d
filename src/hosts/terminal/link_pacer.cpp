#include "hosts/terminal/link_pacer.h"

#include <algorithm>
#include <cstdint>

namespace appgen {

namespace {

// Rate samples kept: the largest of them is the link's rate (a sample taken while the
// link idled part of the time says less than the link can do, never more).
constexpr std::size_t kRateSamples = 8;
// A write that took longer than this waited for the terminal.
constexpr Nanoseconds kHeldWrite = 2 * kMillisecond;
// The room waited for before writing on: a short line's worth, not a byte at a time.
constexpr std::uint64_t kPiece = 64;

}  // namespace

void LinkPacer::AssumeRate(std::uint64_t bytesPerSecond) {
  assumedRate_ = std::max<std::uint64_t>(bytesPerSecond, 1);
}

std::uint64_t LinkPacer::Queued(Nanoseconds now) const {
  const double drained = static_cast<double>(std::max<Nanoseconds>(now - queuedAt_, 0)) *
                         static_cast<double>(assumedRate_) / static_cast<double>(kSecond);
  return drained >= static_cast<double>(queued_) ? 0 : queued_ - static_cast<std::uint64_t>(drained);
}

std::uint64_t LinkPacer::Room(Nanoseconds now) const {
  if (!silent_ && Answering(now)) return UINT64_MAX;
  const auto most = static_cast<std::uint64_t>(static_cast<double>(assumedRate_) *
                                               static_cast<double>(kMostQueued) /
                                               static_cast<double>(kSecond));
  const std::uint64_t queued = Queued(now);
  return queued >= most ? 0 : most - queued;
}

Nanoseconds LinkPacer::RoomAt(Nanoseconds now) const {
  if (Room(now) > 0) return now;
  // Room for a small piece again: what is on its way less that piece, at the rate.
  const auto most = static_cast<std::uint64_t>(static_cast<double>(assumedRate_) *
                                               static_cast<double>(kMostQueued) /
                                               static_cast<double>(kSecond));
  const std::uint64_t excess = Queued(now) - most + std::min<std::uint64_t>(kPiece, most);
  return now + static_cast<Nanoseconds>(static_cast<double>(excess) * static_cast<double>(kSecond) /
                                        static_cast<double>(assumedRate_)) + 1;
}

void LinkPacer::Wrote(std::uint64_t bytes, Nanoseconds now) {
  queued_ = Queued(now) + bytes;
  queuedAt_ = now;
}

void LinkPacer::Sent(std::uint64_t bytes, Nanoseconds now) {
  sent_ += bytes;
  lastSent_ = now;
  lastSentBytes_ = bytes;
  writeStarted_ = now;
}

void LinkPacer::Written(Nanoseconds now) {
  lastSent_ = now;
  if (now - writeStarted_ > kHeldWrite) {
    heldFrom_ = writeStarted_;
    heldUntil_ = now;
  }
}

bool LinkPacer::WantsQuestion(Nanoseconds now) const {
  return sent_ - questioned_ >= kQuestionAfter && questions_.size() < kMostQuestions &&
         Answering(now);
}

void LinkPacer::Asked(Nanoseconds now) {
  questions_.push_back({now, sent_});
  questioned_ = sent_;
}

void LinkPacer::Answered(Nanoseconds now) {
  if (questions_.empty()) return;  // an answer to a question asked by someone else
  silent_ = false;
  const Question question = questions_.front();
  questions_.pop_front();
  roundTrip_ = now - question.asked;
  // The last answer read just after a held write may have come long before: the time
  // between the two would be too short, the rate too high. No sample then.
  const bool lastReadLate = lastAnswer_ >= heldFrom_ && lastAnswer_ <= heldUntil_ + kHeldWrite;
  if (lastAnswer_ >= 0 && now > lastAnswer_ && question.after > delivered_ && !lastReadLate) {
    const auto sample = static_cast<std::uint64_t>(
        static_cast<double>(question.after - delivered_) * static_cast<double>(kSecond) /
        static_cast<double>(now - lastAnswer_));
    rateSamples_.push_back(sample);
    if (rateSamples_.size() > kRateSamples) rateSamples_.pop_front();
    rate_ = *std::max_element(rateSamples_.begin(), rateSamples_.end());
  }
  delivered_ = std::max(delivered_, question.after);
  lastAnswer_ = now;
}

bool LinkPacer::Answering(Nanoseconds now) const {
  if (questions_.empty()) return true;
  const Question& oldest = questions_.front();
  // Once the link is measured, a large frame on a slow link may take its time.
  const auto crossing = [&](std::uint64_t rate) {
    return static_cast<Nanoseconds>(static_cast<double>(oldest.after - delivered_) *
                                    static_cast<double>(kSecond) / static_cast<double>(rate));
  };
  const Nanoseconds expected =
      rate_ > 0 ? 2 * (roundTrip_ + crossing(rate_)) : crossing(kSlowestRate);
  return now - oldest.asked < kNoAnswer + expected;
}

std::uint64_t LinkPacer::Budget() const {
  if (rate_ == 0) return kFirstBudget;
  const auto budget = static_cast<std::uint64_t>(static_cast<double>(rate_) *
                                                 static_cast<double>(kInFlight) /
                                                 static_cast<double>(kSecond));
  return std::max(budget, kSmallestBudget);
}

bool LinkPacer::MaySend(Nanoseconds now) const {
  if (!Answering(now)) return now >= NextChance(now);
  // With no question on its way no answer will come: the next frame brings one.
  return questions_.empty() || InFlight() < Budget();
}

Nanoseconds LinkPacer::NextChance(Nanoseconds now) const {
  if (Answering(now)) return now;
  // The last frame's bytes at the assumed rate.
  const auto spacing = static_cast<Nanoseconds>(static_cast<double>(lastSentBytes_) *
                                                static_cast<double>(kSecond) /
                                                static_cast<double>(assumedRate_));
  return std::max(now, lastSent_ + spacing);
}

}  // namespace appgen
