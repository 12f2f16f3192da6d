#include "hosts/terminal/terminal_host.h"

#include <algorithm>
#include <csignal>

#include "hosts/terminal/screen_compose.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

namespace {

// Emulated time may run this far ahead of the wall clock before the host sleeps.
constexpr Nanoseconds kSleepSlack = kMillisecond;
// Further behind the wall clock than this (a slow terminal), frames are skipped ...
constexpr Nanoseconds kBehindLimit = 2 * kFramePeriod;
// ... but one is still shown at least this often.
constexpr Nanoseconds kLongestSkip = 100 * kMillisecond;
// A sixel or kitty picture is large: during a fade it is sent at most every 4th frame.
constexpr std::int64_t kImageFrames = 4;
// Text cells for cell pixel sizes the terminal does not tell.
constexpr int kGuessedCellWidth = 10;
constexpr int kGuessedCellHeight = 20;

constexpr int kPictureColumns = 80;
constexpr int kPictureRows = 25;

// A lost terminal ends the program as a hangup does.
ProgramExit HangUp() {
  return ProgramExit{128 + SIGHUP, ""};
}

}  // namespace

TerminalHost::TerminalHost(TerminalPort& port, const TerminalProfile& profile)
    : port_(port),
      profile_(profile),
      graphics_(profile.graphics),
      decoder_(profile.encoding == OutputEncoding::Cp437 ? InputEncoding::Cp437
                                                         : InputEncoding::Utf8),
      painter_(profile.colours, profile.encoding),
      picture_(profile.colours, profile.encoding) {}

void TerminalHost::Start() {
  // Alternate screen, autowrap off (the bottom-right cell must not scroll), bracketed
  // paste on, keypad in application mode (its keys are told from the digits; xterm
  // sends digits with Num Lock on unless its Num Lock handling, saved here, is off),
  // cursor hidden until the program's cursor is placed.
  std::string out = "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?1035s\x1b[?1035l\x1b=\x1b[?25l";
  started_ = true;
  resetPending_ = true;
  Send(out);
  // Asked on the alternate screen, so that a terminal showing what it does not
  // understand shows it there, to be cleared.
  if (!probed_) Ask();
}

void TerminalHost::Ask() {
  probed_ = true;
  Probe probe(profile_.probe);
  ProbeInput input = RunProbe(port_, decoder_, probe);
  if (input.events.closed) throw HangUp();
  if (input.events.endSignal != 0) throw ProgramExit{128 + input.events.endSignal, ""};
  const TerminalSize size = port_.Size();
  const ColourMode colours = profile_.colours;
  TakeAnswers(profile_, probe.Result(), size.pixelWidth > 0 && size.pixelHeight > 0);
  graphics_ = profile_.graphics;
  if (profile_.colours != colours) {
    painter_ = ScreenPainter(profile_.colours, profile_.encoding);
    picture_.SetColours(profile_.colours);
  }
  for (const TerminalInput& typed : input.typed) {
    if (typed.kind == TerminalInput::Kind::Key) typed_.push_back(typed.key);
    if (typed.kind == TerminalInput::Kind::CtrlBreak) {
      typed_.clear();
      breakTyped_ = true;
    }
  }
}

void TerminalHost::Finish() {
  if (!started_) return;
  started_ = false;
  std::string out;
  if (imageShown_ && graphics_ == GraphicsProtocol::Kitty) out += "\x1b_Ga=d\x1b\\";
  out += "\x1b[0m\x1b>\x1b[?1035r\x1b[?2004l\x1b[?7h";
  if (painter_.ShapeChanged()) out += "\x1b[0 q";
  out += "\x1b[?25h\x1b[?1049l";
  imageShown_ = false;
  port_.Write(out);  // a terminal that is gone cannot be restored
}

void TerminalHost::Sync(Pc& pc) {
  const Nanoseconds due = pc.clock.Now();
  if (due - port_.Now() > kSleepSlack) {
    // Emulated time is ahead: sleep until the wall clock has caught up, taking input.
    do {
      Take(pc, port_.Wait(due, false));
    } while (port_.Now() < due);
    polledFrame_ = pc.clock.Frame();
  } else if (pc.clock.Frame() != polledFrame_) {
    polledFrame_ = pc.clock.Frame();
    Take(pc, port_.Wait(port_.Now(), false));  // a look at the input once a frame
  }
  port_.Resynchronise(due);
  CheckEscapeDelay(pc);
  FeedKeyboard(pc);
  if (pc.clock.Frame() == presentedFrame_) return;
  const Nanoseconds now = port_.Now();
  if (now - due > kBehindLimit && now - lastPresentWall_ < kLongestSkip) return;  // catching up
  Present(pc);
}

void TerminalHost::KeyboardEmpty(Pc& pc, bool blocking) {
  CheckEscapeDelay(pc);
  FeedKeyboard(pc);
  if (!blocking || !pc.keyboard.Empty()) return;

  // The program waits for a key: show its latest screen, then sleep until input comes.
  Nanoseconds deadline = port_.Now() + kIdleWake;
  bool upToDate = true;
  if (presentedFrame_ != pc.clock.Frame()) {
    Present(pc);
    upToDate = !imagePending_;
  } else if (Outdated(pc)) {
    // A frame was sent in this frame already; the rest goes at the next one.
    deadline = std::max(port_.Now(), pc.clock.NextFrameStart());
    upToDate = false;
  }
  if (decoder_.Waiting()) {
    deadline = std::min(deadline, InputDeadline());
    upToDate = false;  // a key is on its way
  }
  Take(pc, port_.Wait(deadline, upToDate));
  const Nanoseconds behind = port_.Now() - pc.clock.Now();
  if (behind > 0) pc.Elapse(behind);
  CheckEscapeDelay(pc);
  FeedKeyboard(pc);
}

void TerminalHost::Take(Pc& pc, const PortEvents& events) {
  if (events.closed) throw HangUp();
  if (events.endSignal != 0) throw ProgramExit{128 + events.endSignal, ""};
  if (events.suspend) {
    Finish();
    port_.Suspend();
    Start();
  } else if (events.resumed && started_) {
    Start();  // whoever had the terminal meanwhile may have changed its modes
  }
  if (events.resized) resetPending_ = true;
  if (!events.bytes.empty()) {
    inputs_.clear();
    decoder_.Feed(events.bytes, inputs_);
    lastInput_ = port_.Now();
    Deliver(pc, inputs_);
  }
}

void TerminalHost::Deliver(Pc& pc, const std::vector<TerminalInput>& inputs) {
  for (const TerminalInput& input : inputs) {
    switch (input.kind) {
      case TerminalInput::Kind::Key:
        typed_.push_back(input.key);
        break;
      case TerminalInput::Kind::CtrlBreak:
        typed_.clear();
        pc.keyboard.PressCtrlBreak();
        break;
      case TerminalInput::Kind::DeviceAttributes:
      case TerminalInput::Kind::CtermFeatures:
      case TerminalInput::Kind::CursorPosition:
      case TerminalInput::Kind::WindowReport:
      case TerminalInput::Kind::StatusString:
      case TerminalInput::Kind::Capability:
      case TerminalInput::Kind::TerminalName:
        break;  // late answers to the questions asked at start
    }
  }
  FeedKeyboard(pc);
}

Nanoseconds TerminalHost::InputDeadline() const {
  return lastInput_ + (decoder_.EscPending() ? profile_.escapeDelay : KeyDecoder::kQuietTime);
}

void TerminalHost::CheckEscapeDelay(Pc& pc) {
  if (!decoder_.Waiting() || port_.Now() < InputDeadline()) return;
  // What has arrived meanwhile may finish the sequence (a burst of cursor keys must not
  // turn into Esc): read it before deciding.
  Take(pc, port_.Wait(port_.Now(), false));
  if (!decoder_.Waiting() || port_.Now() < InputDeadline()) return;
  inputs_.clear();
  decoder_.Timeout(inputs_);
  Deliver(pc, inputs_);
}

void TerminalHost::FeedKeyboard(Pc& pc) {
  if (breakTyped_) {
    breakTyped_ = false;
    pc.keyboard.PressCtrlBreak();
  }
  while (!typed_.empty() && pc.keyboard.HasRoom()) {
    pc.keyboard.Press(typed_.front());
    typed_.pop_front();
  }
}

CursorLook TerminalHost::Compose(Pc& pc, bool& sendImage) {
  sendImage = false;
  imagePending_ = false;
  const Adapter& adapter = pc.adapter;
  if (!adapter.IsGraphicsMode()) {
    const CursorLook cursor = ComposeText(adapter, profile_.colours, profile_.encoding, target_);
    if (profile_.lightGreyNearWhite) KeepBrightTextReadable(profile_.colours, target_);
    return cursor;
  }

  const ScreenFit fit = FitScreen(kPictureColumns, kPictureRows, target_.columns, target_.rows);
  std::fill(target_.cells.begin(), target_.cells.end(), TermCell{});
  if (graphics_ == GraphicsProtocol::HalfBlocks) {
    if (picture_.Changed(adapter) || pictureCells_.columns != fit.columns ||
        pictureCells_.rows != fit.rows) {
      picture_.RenderCells(adapter, fit.columns, fit.rows, pictureCells_);
    }
    for (int row = 0; row < fit.rows; ++row) {
      std::copy_n(pictureCells_.cells.begin() + row * fit.columns, fit.columns,
                  target_.cells.begin() + row * target_.columns);
    }
  } else {
    // The image lies over cells cleared to black.
    const TermColour black = NearestColour(profile_.colours, 0);
    for (int row = 0; row < fit.rows; ++row) {
      for (int column = 0; column < fit.columns; ++column)
        target_.At(column, row) = TermCell{U' ', black, black};
    }
    const bool wanted = !imageShown_ || picture_.Changed(adapter);
    const bool allowed = !imageShown_ || pc.clock.Frame() - imageFrame_ >= kImageFrames;
    sendImage = wanted && allowed;
    imagePending_ = wanted && !allowed;
  }
  if (fit.notice) ComposeSizeNotice(kPictureColumns, kPictureRows, target_);
  return CursorLook{};
}

bool TerminalHost::Outdated(Pc& pc) {
  if (resetPending_ || imagePending_) return true;
  if (imageShown_ && !pc.adapter.IsGraphicsMode()) return true;
  bool sendImage = false;
  const CursorLook cursor = Compose(pc, sendImage);
  return sendImage || !painter_.Shows(target_, cursor);
}

void TerminalHost::Present(Pc& pc) {
  std::string out;
  const bool graphicsMode = pc.adapter.IsGraphicsMode();
  if (imageShown_ && !graphicsMode) resetPending_ = true;  // text goes over a clean screen
  if (resetPending_) {
    if (imageShown_ && graphics_ == GraphicsProtocol::Kitty) out += "\x1b_Ga=d\x1b\\";
    imageShown_ = false;
    size_ = port_.Size();
    target_.Reset(size_.columns, size_.rows);
    painter_.Reset(size_.columns, size_.rows, out);
    pictureCells_ = CellGrid{};
    resetPending_ = false;
  }
  bool sendImage = false;
  const CursorLook cursor = Compose(pc, sendImage);
  painter_.Paint(target_, cursor, out);
  if (sendImage) {
    const ScreenFit fit = FitScreen(kPictureColumns, kPictureRows, size_.columns, size_.rows);
    // An image reaching the terminal's last row could scroll it: keep one row free.
    const int rows = fit.rows == size_.rows ? fit.rows - 1 : fit.rows;
    const bool pixelsKnown = size_.pixelWidth > 0 && size_.pixelHeight > 0;
    const int cellWidth =
        pixelsKnown ? size_.pixelWidth / std::max(size_.columns, 1) : kGuessedCellWidth;
    const int cellHeight =
        pixelsKnown ? size_.pixelHeight / std::max(size_.rows, 1) : kGuessedCellHeight;
    out += "\x1b[H";
    out += picture_.RenderImage(pc.adapter, graphics_, fit.columns, rows, cellWidth, cellHeight);
    painter_.ForgetCursor();
    imageShown_ = true;
    imageFrame_ = pc.clock.Frame();
  }
  Send(out);
  presentedFrame_ = pc.clock.Frame();
  lastPresentWall_ = port_.Now();
  ++framesPresented_;
}

void TerminalHost::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  bytesSent_ += bytes.size();
  if (!port_.Write(bytes)) throw HangUp();
}

}  // namespace appgen
