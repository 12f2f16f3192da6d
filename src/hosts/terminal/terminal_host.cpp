#include "hosts/terminal/terminal_host.h"

#include <algorithm>
#include <csignal>
#include <string_view>

#include "hosts/terminal/text/screen_compose.h"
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
// Mouse reports in the SGR form, for the wheel; and their end.
constexpr std::string_view kWheelOn = "\x1b[?1000h\x1b[?1006h";
constexpr std::string_view kWheelOff = "\x1b[?1006l\x1b[?1000l";
// A lost terminal ends the program as a hangup does.
ProgramExit HangUp() {
  return ProgramExit{128 + SIGHUP, ""};
}

}  // namespace

TerminalHost::TerminalHost(TerminalPort& port, const TerminalProfile& profile)
    : port_(port),
      profile_(profile),
      decoder_(profile.encoding == OutputEncoding::Cp437 ? InputEncoding::Cp437
                                                         : InputEncoding::Utf8),
      painter_(profile.colours, profile.encoding, profile.c1Controls),
      picture_(profile.colours, profile.encoding, profile.graphics, extras_, link_) {
  link_.AssumeRate(profile.assumedRate);
}

TerminalHost::~TerminalHost() {
  Finish();
}

bool TerminalHost::Bbs() const {
  return profile_.colours == ColourMode::AnsiBbs;
}

void TerminalHost::Start() {
  // Alternate screen, autowrap off (the bottom-right cell must not scroll), bracketed
  // paste on, keypad in application mode (its keys are told from the digits; xterm
  // sends digits with Num Lock on unless its Num Lock handling, saved here, is off),
  // cursor hidden until the program's cursor is placed. The mouse is reported (SGR
  // form) for its wheel, which moves the window onto a screen taller than the terminal.
  // A BBS terminal gets autowrap off and the cursor hidden only; the mouse is reported
  // there only while the screen is taller (Present), so that the terminal's own mouse
  // selection works everywhere else.
  std::string out = Bbs() ? "\x1b[?7l\x1b[?25l"
                          : "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?1035s\x1b[?1035l\x1b=\x1b[?25l";
  if (!Bbs()) out += kWheelOn;
  started_ = true;
  resetPending_ = true;
  bbsWheel_ = false;
  Send(out);
  // Asked on the alternate screen, so that a terminal showing what it does not
  // understand shows it there, to be cleared.
  if (!probed_) Ask();
}

void TerminalHost::Ask() {
  probed_ = true;
  Probe probe(profile_.probe, profile_.probeSize);
  ProbeInput input = RunProbe(port_, decoder_, probe);
  if (input.events.closed) throw HangUp();
  if (input.events.endSignal != 0) throw ProgramExit{128 + input.events.endSignal, ""};
  port_.Probed(probe.Result());
  if (profile_.probe != ProbeQueries::None && !probe.Result().answered) link_.AnswersNothing();
  const TerminalSize size = Usable(port_.Size());
  const ColourMode colours = profile_.colours;
  TakeAnswers(profile_, probe.Result(), size.pixelWidth > 0 && size.pixelHeight > 0);
  GraphicsProtocol graphics = profile_.graphics;
  if (profile_.ctermExtras) {
    extras_ = CtermExtras(probe.Result(), size);
    if (extras_.Pictures()) graphics = GraphicsProtocol::Sixel;
  }
  picture_.SetGraphics(graphics);
  if (profile_.colours != colours) {
    painter_ = ScreenPainter(profile_.colours, profile_.encoding, profile_.c1Controls);
    picture_.SetColours(profile_.colours);
  }
  painter_.SetRowScrolling(profile_.scrolling);
  for (const TerminalInput& typed : input.typed) {
    if (typed.kind == TerminalInput::Kind::Key) typed_.push_back(typed.key);
    if (typed.kind == TerminalInput::Kind::CtrlBreak) {
      typed_.clear();
      breakTyped_ = true;
    }
  }
}

std::string TerminalHost::LeaveBytes() const {
  std::string out;
  picture_.AppendRemoval(out);
  extras_.AppendUndo(out);
  if (Bbs()) {
    if (bbsWheel_) out += kWheelOff;
    // The BBS's own screens follow: a clean screen, the cursor at its top.
    return out + "\x1b[0m\x1b[?7h\x1b[H\x1b[2J\x1b[?25h";
  }
  out += "\x1b[0m";
  out += kWheelOff;
  out += "\x1b>\x1b[?1035r\x1b[?2004l\x1b[?7h";
  if (painter_.ShapeChanged()) out += "\x1b[0 q";
  return out + "\x1b[?25h\x1b[?1049l";
}

void TerminalHost::Finish() {
  if (!started_) return;
  started_ = false;
  // What the link had no room for yet is given up, but for the rest of a sequence or
  // text the terminal is in the middle of: the restoring sequences must be read as such.
  std::string out = outbox_.substr(0, std::min(outbox_.find('\x1b'), outbox_.size()));
  outbox_.clear();
  out += LeaveBytes();
  bbsWheel_ = false;
  std::string undone;
  picture_.Remove(undone);
  extras_.Undo(undone);
  preparedUndo_.clear();
  port_.PrepareUndo({});
  port_.Write(out);  // a terminal that is gone cannot be restored
}

void TerminalHost::Sync(Pc& pc) {
  picture_.WatchColours(pc.adapter, pc.clock.Frame());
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
  // Only a stop (a suspended process, a machine asleep) re-anchors the clock; a slow
  // terminal does not stretch the program's own timings: frames are skipped instead.
  port_.Resynchronise(due);
  CheckEscapeDelay(pc);
  FeedKeyboard(pc);
  GiveUpStalePicture(pc);
  if (!Flush()) return;  // the last frame is still going out
  if (pc.clock.Frame() == presentedFrame_) return;
  const Nanoseconds now = port_.Now();
  if (now - due > kBehindLimit && now - lastPresentWall_ < kLongestSkip) return;  // catching up
  if (!link_.MaySend(now)) return;  // the link is full: this frame is not shown
  const PictureStep step = picture_.NextStep(pc.adapter, pc.clock.Frame(), now, resetPending_);
  if (step == PictureStep::Held) return;
  Present(pc, step);
}

void TerminalHost::KeyboardEmpty(Pc& pc, bool blocking) {
  CheckEscapeDelay(pc);
  FeedKeyboard(pc);
  if (!blocking || !pc.keyboard.Empty()) return;

  // The program waits for a key: show its latest screen, then sleep until input comes.
  Nanoseconds deadline = port_.Now() + kIdleWake;
  bool upToDate = true;
  GiveUpStalePicture(pc);
  if (!Flush()) {
    upToDate = false;  // the last frame is still going out (its wake is below)
  } else if (!link_.MaySend(port_.Now())) {
    // The latest screen goes once the link has room: at an answer, or for a terminal
    // that does not answer, at its next chance.
    deadline = std::min(deadline, std::max(link_.NextChance(port_.Now()),
                                           port_.Now() + kMillisecond));
    upToDate = false;
  } else if (presentedFrame_ != pc.clock.Frame()) {
    // A step held back or sent in the lighter form is followed by the full one once the
    // picture stays as it is.
    const PictureStep step =
        picture_.NextStep(pc.adapter, pc.clock.Frame(), port_.Now(), resetPending_);
    if (step != PictureStep::Held) Present(pc, step);
    upToDate = step == PictureStep::Full && !picture_.Pending() && !picture_.BandsDue();
    if (!upToDate) deadline = std::max(port_.Now(), pc.clock.NextFrameStart());
  } else if (Outdated(pc)) {
    // A frame was sent in this frame already; the rest goes at the next one.
    deadline = std::max(port_.Now(), pc.clock.NextFrameStart());
    upToDate = false;
  }
  if (!outbox_.empty()) {
    // The frame just sent goes out a piece at a time.
    deadline = std::min(deadline, std::max(link_.RoomAt(port_.Now()), port_.Now() + kMillisecond));
    upToDate = false;
  }
  if (HoldingForFonts(pc)) {
    // The text waits for the terminal's answer (input), or for the hold's end.
    deadline = std::min(deadline, fontsAwaitedSince_ + kLongestFontWait);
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
  if (events.endCode != 0) throw ProgramExit{events.endCode, ""};
  if (events.notice) notice_ = *events.notice;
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
    const bool pasting = decoder_.InPaste();
    decoder_.Feed(events.bytes, inputs_);
    lastInput_ = port_.Now();
    if (!pasting && decoder_.InPaste()) pasteStart_ = lastInput_;
    Deliver(pc, inputs_);
  }
}

void TerminalHost::Deliver(Pc& pc, const std::vector<TerminalInput>& inputs) {
  for (const TerminalInput& input : inputs) {
    switch (input.kind) {
      case TerminalInput::Kind::Key:
        if (PageInView(pc, input.key)) break;
        typed_.push_back(input.key);
        heading_ = HeadingOf(input.key.scan);
        break;
      case TerminalInput::Kind::CtrlBreak:
        typed_.clear();
        pc.keyboard.PressCtrlBreak();
        break;
      case TerminalInput::Kind::CursorPosition:
        link_.Answered(port_.Now());
        break;
      case TerminalInput::Kind::ViewScroll:
        viewport_.Scroll(input.rows);
        break;
      case TerminalInput::Kind::DeviceAttributes:
      case TerminalInput::Kind::CtermFontState:
        if (input.parameters.size() >= 2) extras_.FreeFontSlot(input.parameters[1]);
        break;
      case TerminalInput::Kind::CtermFeatures:
      case TerminalInput::Kind::WindowReport:
      case TerminalInput::Kind::StatusString:
      case TerminalInput::Kind::Capability:
      case TerminalInput::Kind::TerminalName:
        break;  // late answers to the questions asked at start
    }
  }
  FeedKeyboard(pc);
}

bool TerminalHost::PageInView(Pc& pc, KeyPress key) {
  constexpr std::uint8_t kPageUp = 0x49;
  constexpr std::uint8_t kPageDown = 0x51;
  if (key.scan != kPageUp && key.scan != kPageDown) return false;
  // Keys before it go first: the window is the one they leave.
  if (!typed_.empty() || !pc.keyboard.Empty()) return false;
  return viewport_.Page(key.scan == kPageDown ? Heading::Bottom : Heading::Top);
}

Nanoseconds TerminalHost::InputDeadline() const {
  const Nanoseconds quiet = lastInput_ + (decoder_.EscPending() ? profile_.escapeDelay : KeyDecoder::kQuietTime);
  // A paste ends in its time even while its bytes keep coming.
  return decoder_.InPaste() ? std::min(quiet, pasteStart_ + KeyDecoder::kLongestPaste) : quiet;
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

CursorLook TerminalHost::Compose(Pc& pc, PictureStep step, bool& sendImage, bool& pictureDrawn) {
  const Adapter& adapter = pc.adapter;
  if (adapter.IsGraphicsMode()) {
    lastText_.clear();  // the text screen after the picture is new throughout
    picture_.Compose(adapter, pc.clock.Frame(), step, target_, sendImage, pictureDrawn);
    ComposeNotice();
    return CursorLook{};
  }
  sendImage = false;
  pictureDrawn = false;
  picture_.ShowingText();
  viewport_.Fit(Adapter::kColumns, adapter.Rows(), target_.columns, target_.rows);
  FollowText(adapter);
  CursorLook cursor = ComposeText(adapter, profile_.colours, profile_.encoding, viewport_, target_);
  if (profile_.lightGreyNearWhite) KeepBrightTextReadable(profile_.colours, target_);
  ComposeNotice();
  if (!notice_.empty() && cursor.row == target_.rows - 1) cursor.visible = false;
  return cursor;
}

void TerminalHost::FollowText(const Adapter& adapter) {
  const auto bytes = static_cast<std::size_t>(Adapter::kRowBytes * adapter.Rows());
  const std::span<const std::uint8_t> text = adapter.TextMemory().first(bytes);
  ScreenChange change = CompareScreens(lastText_, text, Adapter::kColumns, adapter.Rows());
  change.cursorVisible = adapter.CursorVisible();
  change.cursorColumn = adapter.CursorColumn();
  change.cursorRow = adapter.CursorRow();
  change.cursorMoved =
      change.cursorColumn != lastCursorColumn_ || change.cursorRow != lastCursorRow_;
  viewport_.Follow(change, heading_);
  lastText_.assign(text.begin(), text.end());
  lastCursorColumn_ = change.cursorColumn;
  lastCursorRow_ = change.cursorRow;
}

// A session notice: white on blue across the bottom row.
void TerminalHost::ComposeNotice() {
  if (notice_.empty() || target_.rows == 0) return;
  const TermColour fg = NearestColour(profile_.colours, 0xFFFFFF);
  const TermColour bg = NearestColour(profile_.colours, 0x0000AA);
  const int row = target_.rows - 1;
  for (int column = 0; column < target_.columns; ++column) {
    const auto at = static_cast<std::size_t>(column);
    const char32_t glyph = at < notice_.size() ? static_cast<unsigned char>(notice_[at]) : U' ';
    target_.At(column, row) = TermCell{glyph, fg, bg};
  }
}

bool TerminalHost::HoldingForFonts(const Pc& pc) {
  if (pc.adapter.IsGraphicsMode() || !extras_.FontsAwaited(pc.adapter)) {
    fontsAwaitedSince_ = -1;
    return false;
  }
  if (fontsAwaitedSince_ < 0) fontsAwaitedSince_ = port_.Now();
  return port_.Now() - fontsAwaitedSince_ < kLongestFontWait;
}

bool TerminalHost::Outdated(Pc& pc) {
  if (resetPending_ || picture_.Pending()) return true;
  if (HoldingForFonts(pc)) return false;  // nothing goes before the terminal's answer
  if (pictureOnScreen_ && !pc.adapter.IsGraphicsMode()) return true;
  if (extras_.FontsBehind(pc.adapter)) return true;
  if (picture_.PaletteBehind(pc.adapter, pc.clock.Frame())) return true;
  bool sendImage = false;
  bool pictureDrawn = false;
  const CursorLook cursor = Compose(pc, PictureStep::Full, sendImage, pictureDrawn);
  return sendImage || !painter_.Shows(target_, cursor);
}

void TerminalHost::Present(Pc& pc, PictureStep step) {
  std::string out;
  const bool graphicsMode = pc.adapter.IsGraphicsMode();
  // Text goes over a clean screen: cells of the picture too may have left pixels beside
  // them (a font's block drawn wider than its cell) that drawing a cell anew leaves.
  if (pictureOnScreen_ && !graphicsMode) resetPending_ = true;
  if (resetPending_) {
    picture_.Clear(out);
    size_ = Usable(port_.Size());
    target_.Reset(size_.columns, size_.rows);
    painter_.Reset(size_.columns, size_.rows, out);
    resetPending_ = false;
  }
  bool sendImage = false;
  bool pictureDrawn = false;
  const CursorLook cursor = Compose(pc, step, sendImage, pictureDrawn);
  if (Bbs()) {
    // The wheel is reported while it can move the window; the terminal's own mouse
    // selection is back once the screen fits.
    const bool wheel = !graphicsMode && viewport_.Taller();
    if (wheel != bbsWheel_) out += wheel ? kWheelOn : kWheelOff;
    bbsWheel_ = wheel;
  }
  // The terminal's fonts and colours first, so that the cells appear in them; text in a
  // font still on its way waits for it.
  extras_.FollowFonts(pc.adapter, out);
  picture_.FollowPalette(graphicsMode, out);
  if (!HoldingForFonts(pc)) painter_.Paint(target_, cursor, out);
  if (sendImage) {
    picture_.SendImage(pc.adapter, pc.clock.Frame(), size_, out);
    painter_.ForgetCursor();
  }
  picture_.Sent(step, pictureDrawn, graphicsMode, out.size());
  outboxPicture_ = graphicsMode;
  pictureOnScreen_ = graphicsMode || picture_.Shown();
  SendFrame(out);
  presentedFrame_ = pc.clock.Frame();
  lastPresentWall_ = port_.Now();
  ++framesPresented_;
}

void TerminalHost::SendFrame(std::string& bytes) {
  if (bytes.empty()) return;
  const Nanoseconds now = port_.Now();
  link_.Sent(bytes.size(), now);
  const bool ask = link_.WantsQuestion(now);
  if (ask) bytes += "\x1b[6n";  // the cursor position: answered once all before it is shown
  Send(bytes);
  link_.Written(port_.Now());
  if (ask) {
    decoder_.ExpectCursorReport();
    link_.Asked(now);
  }
}

void TerminalHost::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  if (started_) {
    // What a fatal signal's handler sends follows what has been sent.
    std::string undo = LeaveBytes();
    if (undo != preparedUndo_) {
      preparedUndo_ = std::move(undo);
      port_.PrepareUndo(preparedUndo_);
    }
  }
  outbox_ += bytes;
  Flush();
}

void TerminalHost::GiveUpStalePicture(const Pc& pc) {
  // Only where a piece ended before a sequence: the terminal reads nothing half-way.
  if (outbox_.empty() || !outboxPicture_ || pc.adapter.IsGraphicsMode() || outbox_.front() != '\x1b')
    return;
  outbox_.clear();
  resetPending_ = true;  // the terminal shows part of a picture: the screen is drawn anew
}

bool TerminalHost::Flush() {
  while (!outbox_.empty()) {
    const Nanoseconds now = port_.Now();
    const std::uint64_t room = link_.Room(now);
    if (room == 0) return false;
    std::size_t cut = outbox_.size();
    if (room < cut) {
      cut = static_cast<std::size_t>(room);
      // A piece ends before a sequence starts where it can, so that what is kept back
      // starts with one; and never between the CR and LF of a line end.
      const std::size_t sequence = outbox_.rfind('\x1b', cut);
      if (sequence != std::string::npos && sequence > 0) cut = sequence;
      if (outbox_[cut - 1] == '\r' && outbox_[cut] == '\n') cut = cut > 1 ? cut - 1 : cut + 1;
    }
    const std::string piece = outbox_.substr(0, cut);
    outbox_.erase(0, cut);
    link_.Wrote(piece.size(), now);
    bytesSent_ += piece.size();
    if (!port_.Write(piece)) WriteFailed();
  }
  return true;
}

void TerminalHost::WriteFailed() {
  // The terminal took no more: an ending signal or the session's rules say why, else it
  // is gone.
  const PortEvents events = port_.Wait(port_.Now(), false);
  if (events.endSignal != 0) throw ProgramExit{128 + events.endSignal, ""};
  if (events.endCode != 0) throw ProgramExit{events.endCode, ""};
  throw HangUp();
}

}  // namespace appgen
