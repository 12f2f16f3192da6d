/*
 * Simulates a terminal that replays a queue of scripted steps on a simulated clock. The public
 * step methods only append to steps_. Wait is the one place steps are taken: each step is due at
 * lastStep_ plus its delay, and instead of sleeping, the clock jumps to the due time or to the
 * deadline. Host output enters through Write, which either shows it at once or queues it on the
 * simulated link with an arrival time. Arrive drains the link into Show, which feeds the vterm
 * screen and gathers answers into answers_ for the next Wait to return. Checks run only while the
 * program reports itself idle and the link is empty.
 */
#include "fake_terminal.h"

#include <algorithm>
#include <cstdlib>

#include "stream_check.h"

namespace appgen::testing {

namespace {
// Sixty simulated seconds without a step being taken ends the run in Wait, whether the steps have
// run out or a check is still waiting for the screen.
constexpr Nanoseconds kGiveUp = 60 * kSecond;
}  // namespace

void FakeTerminal::Type(std::string bytes, Nanoseconds delay) {
  Step step;
  step.bytes = std::move(bytes);
  step.delay = delay;
  steps_.push_back(std::move(step));
}

void FakeTerminal::WhenIdle(std::function<void()> check) {
  Step step;
  step.kind = Step::Kind::Check;
  step.check = std::move(check);
  steps_.push_back(std::move(step));
}

void FakeTerminal::ResizeTo(int columns, int rows, Nanoseconds delay) {
  Step step;
  step.kind = Step::Kind::Resize;
  step.columns = columns;
  step.rows = rows;
  step.delay = delay;
  steps_.push_back(std::move(step));
}

void FakeTerminal::Signal(int signal, Nanoseconds delay) {
  Step step;
  step.kind = Step::Kind::Signal;
  step.signal = signal;
  step.delay = delay;
  steps_.push_back(std::move(step));
}

void FakeTerminal::Hangup(Nanoseconds delay) {
  Step step;
  step.kind = Step::Kind::Hangup;
  step.delay = delay;
  steps_.push_back(std::move(step));
}

void FakeTerminal::Wheel(bool up, Nanoseconds delay) {
  Step step;
  step.kind = Step::Kind::Wheel;
  step.up = up;
  step.delay = delay;
  steps_.push_back(std::move(step));
}

PortEvents FakeTerminal::Wait(Nanoseconds deadline, bool programIdle) {
  PortEvents events;
  Arrive(now_);
  // Answers produced by earlier output are returned before any step is taken, so the host reads a
  // cursor or font report before the next key arrives.
  if (!answers_.empty()) {
    events.bytes = std::move(answers_);
    answers_.clear();
    return events;
  }
  // Whatever is on the link arrives by itself: no waiting past it.
  if (!link_.empty()) deadline = std::min(deadline, std::max(now_, link_.front().arrives));
  if (programIdle) ++idleWaits;
  // A check looks at the screen once everything sent has arrived.
  while (!steps_.empty() && steps_.front().kind == Step::Kind::Check && link_.empty()) {
    // While the program is busy the check stays queued; the Check branch further down then only
    // advances the clock and delivers arrived answers.
    if (!programIdle) break;
    const auto check = std::move(steps_.front().check);
    steps_.pop_front();
    // Resetting lastStep_ makes the next step's delay count from the check: after a check at 2s,
    // Type("q", 5 * kSecond) is due at 7s.
    lastStep_ = now_;
    check();
  }
  if (steps_.empty()) {
    // Nothing more will be typed: a program waiting for a key, or still running a minute
    // later, has lost its user.
    if (programIdle || now_ - lastStep_ > kGiveUp) {
      events.closed = true;
    } else {
      now_ = std::max(now_, deadline);
    }
    return events;
  }
  Step& step = steps_.front();
  if (step.kind == Step::Kind::Check && now_ - lastStep_ > kGiveUp) {
    events.closed = true;  // the screen never settled: end the run rather than hang
    return events;
  }
  // Example: lastStep_ at 1s and a delay of 500ms make the step due at 1.5s. With a deadline of
  // 1.2s, the clock moves to 1.2s and the step stays queued.
  const Nanoseconds due = lastStep_ + step.delay;
  if (step.kind == Step::Kind::Check || due > deadline) {
    now_ = std::max(now_, deadline);
    Arrive(now_);
    events.bytes = std::move(answers_);
    answers_.clear();
    return events;
  }
  now_ = std::max(now_, due);
  lastStep_ = now_;
  switch (step.kind) {
    case Step::Kind::Bytes:
      events.bytes = std::move(step.bytes);
      break;
    case Step::Kind::Resize:
      size_.columns = step.columns;
      size_.rows = step.rows;
      screen.Resize(step.columns, step.rows);
      events.resized = true;
      break;
    case Step::Kind::Signal:
      events.endSignal = step.signal;
      break;
    case Step::Kind::Hangup:
      events.closed = true;
      break;
    case Step::Kind::Wheel:
      // The notch is reported at the screen's middle cell; for 80 columns and 25 rows, that is
      // column 40, row 12.
      events.bytes = screen.Wheel(step.up, size_.columns / 2, size_.rows / 2);
      break;
    case Step::Kind::Check:
      break;
  }
  steps_.pop_front();
  return events;
}

void FakeTerminal::Arrive(Nanoseconds upTo) {
  while (!link_.empty() && link_.front().arrives <= upTo) {
    Show(link_.front().bytes);
    link_.pop_front();
  }
}

bool FakeTerminal::Write(std::string_view bytes) {
  written.append(bytes);
  writeTimes.push_back(now_);
  writeEnds.push_back(written.size());
  if (linkRate_ > 0) {
    // The link carries writes one after another, each starting when the previous one finished or
    // now, whichever is later. At 1000 bytes a second, 250 bytes written at 0 arrive at 250ms, and
    // 250 more written at 100ms arrive at 500ms.
    linkFree_ = std::max(linkFree_, now_) +
                static_cast<Nanoseconds>(bytes.size()) * kSecond / static_cast<Nanoseconds>(linkRate_);
    link_.push_back({linkFree_, std::string(bytes)});
    return true;
  }
  Show(bytes);
  return true;
}

void FakeTerminal::AnswerCterm(std::string_view bytes) {
  if (fontSlotsFrom_ == 0) return;
  constexpr std::string_view kLoad = "\x1bPCTerm:Font:";
  constexpr std::string_view kAsk = "\x1b[=1n";
  // Both markers are searched at every offset, so several loads or questions in one write are all
  // handled, in order.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes.substr(at).starts_with(kLoad)) {
      // The four bytes after the load marker are read as the slot number; atoi stops at the first
      // non-digit.
      loadedSlots_.push_back(std::atoi(std::string(bytes.substr(at + kLoad.size(), 4)).c_str()));
    } else if (bytes.substr(at).starts_with(kAsk)) {
      int free = fontSlotsFrom_;
      while (std::find(loadedSlots_.begin(), loadedSlots_.end(), free) != loadedSlots_.end()) ++free;
      answers_ += "\x1b[=1;" + std::to_string(free) + ";99;0;0;0;0n";
    }
  }
}

void FakeTerminal::Show(std::string_view bytes) {
  AnswerCterm(bytes);
  if (feedScreen_) {
    // Code page 437 goes to libvterm as UTF-8.
    CheckedStream checked = CheckStream(bytes, encoding_);
    faults.insert(faults.end(), checked.faults.begin(), checked.faults.end());
    screen.Feed(checked.utf8);
    // Only the cursor position is answered (the answers to the questions asked at start
    // are the steps' business).
    const std::string answers = screen.TakeAnswers();
    // Each answer runs from its ESC [ to its final byte. The search starts at at + 2 to skip the
    // introducer, and only answers ending in R, the cursor reports, are passed on.
    for (std::size_t at = 0; answer_ && at < answers.size();) {
      std::size_t end = answers.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", at + 2);
      if (end == std::string::npos) break;
      if (answers[end] == 'R') answers_ += answers.substr(at, end + 1 - at);
      at = end + 1;
    }
  } else if (answer_) {
    // Not drawn, but still answered.
    for (std::size_t at = bytes.find("\x1b[6n"); at != std::string_view::npos;
         at = bytes.find("\x1b[6n", at + 1))
      answers_ += "\x1b[1;1R";
  }
}

}  // namespace appgen::testing
