#include "fake_terminal.h"

#include <algorithm>

namespace appgen::testing {

namespace {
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

PortEvents FakeTerminal::Wait(Nanoseconds deadline, bool programIdle) {
  PortEvents events;
  if (programIdle) ++idleWaits;
  while (!steps_.empty() && steps_.front().kind == Step::Kind::Check) {
    if (!programIdle) break;
    const auto check = std::move(steps_.front().check);
    steps_.pop_front();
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
  const Nanoseconds due = lastStep_ + step.delay;
  if (step.kind == Step::Kind::Check || due > deadline) {
    now_ = std::max(now_, deadline);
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
    case Step::Kind::Check:
      break;
  }
  steps_.pop_front();
  return events;
}

bool FakeTerminal::Write(std::string_view bytes) {
  written.append(bytes);
  writeTimes.push_back(now_);
  screen.Feed(bytes);
  return true;
}

}  // namespace appgen::testing
