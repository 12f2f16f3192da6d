#include "hosts/terminal/terminal_host.h"

#include <algorithm>
#include <bitset>
#include <csignal>

#include "hosts/terminal/screen_compose.h"
#include "hosts/terminal/sixel.h"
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
// While the picture keeps changing (a fade), a step that would take the link longer
// than this is sent in a lighter form (256 colours instead of 24-bit) or not at all: the
// steps after it, the fade's last and the screen after the picture (with the keys typed
// meanwhile) would wait behind it ...
constexpr Nanoseconds kLongestPictureStep = 100 * kMillisecond;
// ... unless the picture has kept changing this long.
constexpr Nanoseconds kLongestPictureHold = kSecond;
// A lighter step goes only onto a link that has no more than this left to carry, so
// that one step at most stands between a key and its effect.
constexpr Nanoseconds kStepBacklog = 20 * kMillisecond;
// Text cells for cell pixel sizes the terminal does not tell.
constexpr int kGuessedCellWidth = 10;
constexpr int kGuessedCellHeight = 20;

// The colour table unchanged this many frames: a fade is over.
constexpr std::int64_t kSteadyFrames = 3;

constexpr int kPictureColumns = 80;
constexpr int kPictureRows = 25;

// Cell rows per sixel band: one, the least a band can be placed at.
constexpr int kBandRows = 1;

std::string CursorTo(int row, int column) {
  return row == 0 && column == 0
             ? std::string("\x1b[H")
             : "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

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
      painter_(profile.colours, profile.encoding, profile.c1Controls),
      picture_(profile.colours, profile.encoding) {
  link_.AssumeRate(profile.assumedRate);
}

TerminalHost::~TerminalHost() {
  Finish();
}

bool TerminalHost::Bbs() const {
  return profile_.colours == ColourMode::AnsiBbs;
}

bool TerminalHost::Banded() const {
  return graphics_ == GraphicsProtocol::Sixel && !extras_.Pictures();
}

bool TerminalHost::BandsDue() const {
  return std::find(bandsDue_.begin(), bandsDue_.end(), true) != bandsDue_.end();
}

void TerminalHost::Start() {
  // Alternate screen, autowrap off (the bottom-right cell must not scroll), bracketed
  // paste on, keypad in application mode (its keys are told from the digits; xterm
  // sends digits with Num Lock on unless its Num Lock handling, saved here, is off),
  // cursor hidden until the program's cursor is placed. The mouse is reported (SGR
  // form) for its wheel, which moves the window onto a screen taller than the terminal.
  // A BBS terminal gets autowrap off and the cursor hidden only.
  std::string out =
      Bbs() ? "\x1b[?7l\x1b[?25l"
            : "\x1b[?1049h\x1b[?7l\x1b[?2004h\x1b[?1035s\x1b[?1035l\x1b=\x1b[?25l\x1b[?1000h\x1b[?1006h";
  started_ = true;
  resetPending_ = true;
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
  graphics_ = profile_.graphics;
  if (profile_.ctermExtras) {
    extras_ = CtermExtras(probe.Result(), size);
    if (extras_.Pictures()) graphics_ = GraphicsProtocol::Sixel;
  }
  if (profile_.colours != colours) {
    painter_ = ScreenPainter(profile_.colours, profile_.encoding, profile_.c1Controls);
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
  // What the link had no room for yet is given up, but for the rest of a sequence or
  // text the terminal is in the middle of: the restoring sequences must be read as such.
  std::string out = outbox_.substr(0, std::min(outbox_.find('\x1b'), outbox_.size()));
  outbox_.clear();
  if (imageShown_ && graphics_ == GraphicsProtocol::Kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  extras_.Undo(out);
  if (Bbs()) {
    // The BBS's own screens follow: a clean screen, the cursor at its top.
    out += "\x1b[0m\x1b[?7h\x1b[H\x1b[2J\x1b[?25h";
    imageShown_ = false;
    port_.Write(out);
    return;
  }
  out += "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b>\x1b[?1035r\x1b[?2004l\x1b[?7h";
  if (painter_.ShapeChanged()) out += "\x1b[0 q";
  out += "\x1b[?25h\x1b[?1049l";
  imageShown_ = false;
  port_.Write(out);  // a terminal that is gone cannot be restored
}

void TerminalHost::Sync(Pc& pc) {
  if (extras_.Palette()) {
    const auto dac = pc.adapter.DacTable();
    if (!std::equal(dac.begin(), dac.end(), lastDac_.begin())) {
      std::copy(dac.begin(), dac.end(), lastDac_.begin());
      dacChangedFrame_ = pc.clock.Frame();
    }
  }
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
  if (!Flush()) return;  // the last frame is still going out
  if (pc.clock.Frame() == presentedFrame_) return;
  const Nanoseconds now = port_.Now();
  if (now - due > kBehindLimit && now - lastPresentWall_ < kLongestSkip) return;  // catching up
  if (!link_.MaySend(now)) return;  // the link is full: this frame is not shown
  const PictureStep step = NextPictureStep(pc, now);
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
    const PictureStep step = NextPictureStep(pc, port_.Now());
    if (step != PictureStep::Held) Present(pc, step);
    upToDate = step == PictureStep::Full && !imagePending_ && !BandsDue();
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

CursorLook TerminalHost::Compose(Pc& pc, PictureStep step, bool& sendImage, bool& pictureDrawn) {
  sendImage = false;
  pictureDrawn = false;
  imagePending_ = false;
  const Adapter& adapter = pc.adapter;
  if (!adapter.IsGraphicsMode()) {
    viewport_.Fit(Adapter::kColumns, adapter.Rows(), target_.columns, target_.rows);
    FollowText(adapter);
    CursorLook cursor =
        ComposeText(adapter, profile_.colours, profile_.encoding, viewport_, target_);
    if (profile_.lightGreyNearWhite) KeepBrightTextReadable(profile_.colours, target_);
    ComposeNotice();
    if (!notice_.empty() && cursor.row == target_.rows - 1) cursor.visible = false;
    return cursor;
  }
  lastText_.clear();  // the text screen after the picture is new throughout

  const ScreenFit fit = FitScreen(kPictureColumns, kPictureRows, target_.columns, target_.rows);
  const TermColour black = NearestColour(profile_.colours, 0);
  std::fill(target_.cells.begin(), target_.cells.end(), TermCell{U' ', black, black});
  if (graphics_ == GraphicsProtocol::HalfBlocks && extras_.Palette()) {
    ComposeFadingPicture(pc, fit);
  } else if (graphics_ == GraphicsProtocol::HalfBlocks) {
    const bool passing = step == PictureStep::Passing;
    if (picture_.Changed(adapter) || picture_.DrawnPassing() != passing ||
        pictureCells_.columns != fit.columns || pictureCells_.rows != fit.rows) {
      picture_.RenderCells(adapter, fit.columns, fit.rows, pictureCells_, passing);
      pictureDrawn = true;
    }
    PlacePictureCells(fit);
  } else {
    // The image lies over cells cleared to black.
    const bool wanted = !imageShown_ || picture_.Changed(adapter);
    const bool allowed = !imageShown_ || pc.clock.Frame() - imageFrame_ >= kImageFrames;
    sendImage = wanted && allowed;
    imagePending_ = wanted && !allowed;
    pictureDrawn = sendImage;
    if (Banded()) {
      // The bands of the picture taken go on meanwhile; they pace themselves.
      sendImage = sendImage || BandsDue();
      pictureDrawn = false;
    }
  }
  ComposeNotice();
  return CursorLook{};
}

bool TerminalHost::DacSteady(const Pc& pc) const {
  return pc.clock.Frame() - dacChangedFrame_ >= kSteadyFrames;
}

void TerminalHost::ComposeFadingPicture(Pc& pc, const ScreenFit& fit) {
  const Adapter& adapter = pc.adapter;
  const auto memory = adapter.GraphicsMemory().first(Adapter::kGraphicsPixels);
  std::bitset<256> used;
  for (const std::uint8_t pixel : memory) used.set(pixel);
  fadeLook_ = fade_.See(adapter.DacTable(), used, DacSteady(pc));
  // The cells change only with the picture, not with the fade's steps.
  const bool memoryChanged = !std::equal(memory.begin(), memory.end(), fadeMemory_.begin(), fadeMemory_.end());
  if (fadeLook_.redraw || memoryChanged || pictureCells_.columns != fit.columns ||
      pictureCells_.rows != fit.rows) {
    picture_.RenderCells(adapter, fade_.Colours(), fit.columns, fit.rows, pictureCells_);
    fadeMemory_.assign(memory.begin(), memory.end());
  }
  PlacePictureCells(fit);
}

void TerminalHost::PlacePictureCells(const ScreenFit& fit) {
  for (int row = 0; row < fit.rows; ++row) {
    std::copy_n(pictureCells_.cells.begin() + row * fit.columns, fit.columns,
                target_.cells.begin() + (fit.row + row) * target_.columns + fit.column);
  }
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

TerminalHost::PictureStep TerminalHost::NextPictureStep(Pc& pc, Nanoseconds now) {
  const Adapter& adapter = pc.adapter;
  if (!adapter.IsGraphicsMode() || resetPending_ || Banded()) {
    holdingSince_ = -1;
    return PictureStep::Full;
  }
  picture_.Watch(adapter, pc.clock.Frame());
  if (picture_.Settled(pc.clock.Frame()) || !picture_.Changed(adapter)) {
    holdingSince_ = -1;
    return PictureStep::Full;
  }
  // The last step's size stands for this one's: a fade's steps are alike.
  const bool answering = link_.Answering(now);
  const std::uint64_t rate = !answering           ? link_.AssumedRate()
                             : link_.Rate() > 0 ? link_.Rate()
                                                : 0;
  const auto fits = [rate](std::uint64_t bytes, Nanoseconds time) {
    return static_cast<double>(bytes) * static_cast<double>(kSecond) /
               static_cast<double>(rate) <=
           static_cast<double>(time);
  };
  if (rate == 0 || fullStepBytes_ == 0 || fits(fullStepBytes_, kLongestPictureStep))
    return PictureStep::Full;
  const bool lighter =
      graphics_ == GraphicsProtocol::HalfBlocks && profile_.colours == ColourMode::TrueColour;
  // (What is on its way is known only from answers; without them the pacer's spacing
  // keeps the link clear.)
  if (lighter && (!answering || fits(link_.InFlight(), kStepBacklog)) &&
      (passingStepBytes_ == 0 || fits(passingStepBytes_, kLongestPictureStep)))
    return PictureStep::Passing;
  if (holdingSince_ < 0) holdingSince_ = now;
  return now - holdingSince_ < kLongestPictureHold ? PictureStep::Held : PictureStep::Full;
}

bool TerminalHost::Outdated(Pc& pc) {
  if (resetPending_ || imagePending_) return true;
  if (imageShown_ && !pc.adapter.IsGraphicsMode()) return true;
  if (extras_.FontsBehind(pc.adapter)) return true;
  if (extras_.Palette()) {
    // A fade's end, or text after a faded picture, puts the palette back.
    if (pc.adapter.IsGraphicsMode() && !fadeLook_.rest && DacSteady(pc)) return true;
    if (!pc.adapter.IsGraphicsMode() && extras_.PaletteChanged()) return true;
  }
  bool sendImage = false;
  bool pictureDrawn = false;
  const CursorLook cursor = Compose(pc, PictureStep::Full, sendImage, pictureDrawn);
  return sendImage || !painter_.Shows(target_, cursor);
}

void TerminalHost::Present(Pc& pc, PictureStep step) {
  std::string out;
  const bool graphicsMode = pc.adapter.IsGraphicsMode();
  if (imageShown_ && !graphicsMode) resetPending_ = true;  // text goes over a clean screen
  if (resetPending_) {
    if (imageShown_ && graphics_ == GraphicsProtocol::Kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
    imageShown_ = false;
    bandsShown_.clear();
    bandsDue_.clear();
    size_ = Usable(port_.Size());
    target_.Reset(size_.columns, size_.rows);
    painter_.Reset(size_.columns, size_.rows, out);
    pictureCells_ = CellGrid{};
    resetPending_ = false;
  }
  bool sendImage = false;
  bool pictureDrawn = false;
  const CursorLook cursor = Compose(pc, step, sendImage, pictureDrawn);
  // The terminal's fonts and colours first, so that the cells appear in them.
  extras_.FollowFonts(pc.adapter, out);
  if (graphicsMode && graphics_ == GraphicsProtocol::HalfBlocks && extras_.Palette() &&
      !fadeLook_.rest) {
    extras_.DimPalette(fadeLook_.scale, out);
  } else {
    extras_.RestorePalette(out);
  }
  painter_.Paint(target_, cursor, out);
  if (sendImage && extras_.Pictures()) {
    // CTerm's 80x25: 640x400 pixels, the picture doubled both ways from the top left.
    extras_.BeforePicture(out);
    out += EncodeSixel(pc.adapter.GraphicsMemory().first(Adapter::kGraphicsPixels),
                       pc.adapter.DacTable());
    painter_.ForgetCursor();
    picture_.MarkDrawn(pc.adapter);
    imageShown_ = true;
    imageFrame_ = pc.clock.Frame();
  } else if (sendImage) {
    const ScreenFit fit = FitScreen(kPictureColumns, kPictureRows, size_.columns, size_.rows);
    // An image reaching the terminal's last row could scroll it: keep one row free.
    const int rows = fit.row + fit.rows == size_.rows ? fit.rows - 1 : fit.rows;
    const bool pixelsKnown = size_.pixelWidth > 0 && size_.pixelHeight > 0;
    const int cellWidth =
        pixelsKnown ? size_.pixelWidth / std::max(size_.columns, 1) : kGuessedCellWidth;
    const int cellHeight =
        pixelsKnown ? size_.pixelHeight / std::max(size_.rows, 1) : kGuessedCellHeight;
    if (Banded()) {
      const auto bands = static_cast<std::size_t>(std::max((rows + kBandRows - 1) / kBandRows, 0));
      if (!imageShown_ || bandsShown_.size() != bands) {
        bandsShown_.assign(bands, std::string());
        bandsDue_.assign(bands, false);
        nextBand_ = 0;
      }
      // A new picture (a fade's step) at most every kImageFrames frames: the bands not yet
      // sent of the one before are then sent of the new one instead.
      if (!imageShown_ ||
          (picture_.Changed(pc.adapter) && pc.clock.Frame() - imageFrame_ >= kImageFrames)) {
        picture_.TakeBands(pc.adapter);
        bandsDue_.assign(bands, true);
        imageFrame_ = pc.clock.Frame();
      }
      SendBands(fit, rows, cellWidth, cellHeight, out);
    } else {
      out += CursorTo(fit.row, fit.column);
      out += picture_.RenderImage(pc.adapter, graphics_, fit.columns, rows, cellWidth, cellHeight);
      imageFrame_ = pc.clock.Frame();
    }
    painter_.ForgetCursor();
    imageShown_ = true;
  }
  if (pictureDrawn) (step == PictureStep::Passing ? passingStepBytes_ : fullStepBytes_) = out.size();
  if (!graphicsMode) fullStepBytes_ = passingStepBytes_ = 0;  // the next picture is a new one
  SendFrame(out);
  presentedFrame_ = pc.clock.Frame();
  lastPresentWall_ = port_.Now();
  ++framesPresented_;
}

void TerminalHost::SendBands(const ScreenFit& fit, int rows, int cellWidth, int cellHeight,
                             std::string& out) {
  const std::uint64_t budget = link_.Budget();
  const std::uint64_t room = budget > link_.InFlight() ? budget - link_.InFlight() : 0;
  const std::size_t start = out.size();
  for (std::size_t looked = 0; looked < bandsDue_.size(); ++looked) {
    const std::size_t band = nextBand_;
    if (!bandsDue_[band]) {
      nextBand_ = (band + 1) % bandsDue_.size();
      continue;
    }
    const int firstRow = static_cast<int>(band) * kBandRows;
    std::string image = picture_.Band(fit.columns, rows, cellWidth, cellHeight, firstRow,
                                      std::min(kBandRows, rows - firstRow));
    if (out.size() > start && out.size() - start + image.size() > room) break;  // the next frame's
    bandsDue_[band] = false;
    nextBand_ = (band + 1) % bandsDue_.size();
    if (image == bandsShown_[band]) continue;  // the terminal shows it already
    out += CursorTo(fit.row + firstRow, fit.column);
    out += image;
    bandsShown_[band] = std::move(image);
  }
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
  outbox_ += bytes;
  Flush();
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
    if (!port_.Write(piece)) throw HangUp();
  }
  return true;
}

}  // namespace appgen
