#pragma once
// The terminal front-end: shows the emulated PC in a text terminal, sending only what
// changed once per frame, turns the terminal's key sequences into BIOS keys, and holds
// emulated time to the wall clock, sleeping while the program waits.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "hosts/terminal/cterm_extras.h"
#include "hosts/terminal/key_decoder.h"
#include "hosts/terminal/link_pacer.h"
#include "hosts/terminal/palette_fade.h"
#include "hosts/terminal/picture.h"
#include "hosts/terminal/profile.h"
#include "hosts/terminal/screen_compose.h"
#include "hosts/terminal/screen_painter.h"
#include "hosts/terminal/terminal_port.h"
#include "hosts/terminal/viewport.h"
#include "pc/host.h"
#include "pc/keyboard.h"

namespace appgen {

class TerminalHost final : public Host {
 public:
  // While the program waits for a key with nothing to show, the host still wakes this
  // often to move the emulated clock on.
  static constexpr Nanoseconds kIdleWake = 500 * kMillisecond;

  TerminalHost(TerminalPort& port, const TerminalProfile& profile);
  // Gives the terminal back (Finish), whichever way the run ended.
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes over the terminal: asks it what it can do (the first time), then alternate
  // screen, no autowrap, bracketed paste, keypad application mode, cleared. A BBS terminal
  // (ColourMode::AnsiBbs) gets no alternate screen, paste or keypad mode.
  void Start();
  // Gives the terminal back as it was; does nothing if not started. Never throws.
  void Finish();

  void Sync(Pc& pc) override;
  void KeyboardEmpty(Pc& pc, bool blocking) override;
  void ApplicationSaved(const SavedApplication& application) override { saved_.push_back(application); }

  // The applications the form saved in this run, in order.
  const std::vector<SavedApplication>& SavedApplications() const { return saved_; }

  // Figures for tests and benchmarks.
  std::uint64_t BytesSent() const { return bytesSent_; }
  std::uint64_t FramesPresented() const { return framesPresented_; }
  GraphicsProtocol Graphics() const { return graphics_; }
  const LinkPacer& Link() const { return link_; }
  const CtermExtras& Extras() const { return extras_; }
  // The part of the text screen the terminal shows.
  const Viewport& View() const { return viewport_; }

 private:
  // Runs the probe of the profile and settles the profile by its answers.
  void Ask();
  void Take(Pc& pc, const PortEvents& events);
  void Deliver(Pc& pc, const std::vector<TerminalInput>& inputs);
  void CheckEscapeDelay(Pc& pc);
  // When the decoder gives up waiting for the rest of what it holds.
  Nanoseconds InputDeadline() const;
  void FeedKeyboard(Pc& pc);
  // How the next step of the picture goes: in full, in a lighter form, or not yet.
  enum class PictureStep : std::uint8_t { Full, Passing, Held };
  PictureStep NextPictureStep(Pc& pc, Nanoseconds now);
  void Present(Pc& pc, PictureStep step = PictureStep::Full);
  // Fills target_ with what the screen should show; says whether a picture image is due
  // and whether the picture was drawn anew.
  CursorLook Compose(Pc& pc, PictureStep step, bool& sendImage, bool& pictureDrawn);
  // Moves the viewport after what changed on the text screen since the last look.
  void FollowText(const Adapter& adapter);
  // Whether the terminal shows something other than the emulated screen now.
  bool Outdated(Pc& pc);
  // Bytes for the terminal: written as the link has room, the rest kept in order.
  void Send(const std::string& bytes);
  // Writes what is kept as far as the link has room; true when nothing is left.
  bool Flush();
  // Sends a frame, with a question after it that measures the link.
  void SendFrame(std::string& bytes);
  void ComposeNotice();
  // The title picture in cells whose colours fade by the terminal's palette (CTerm).
  void ComposeFadingPicture(Pc& pc, const ScreenFit& fit);
  // The picture's cells, as last rendered, into their place on the screen.
  void PlacePictureCells(const ScreenFit& fit);
  // Whether the colour table has stopped changing (a fade is over).
  bool DacSteady(const Pc& pc) const;
  bool Bbs() const;
  // Whether the picture goes as sixel bands (not CTerm's own sixel picture).
  bool Banded() const;
  bool BandsDue() const;
  // Sends the bands that may differ from the picture last taken, in turn from where the
  // last frame stopped, as many as the link has room for (one at least).
  void SendBands(const ScreenFit& fit, int rows, int cellWidth, int cellHeight, std::string& out);

  TerminalPort& port_;
  TerminalProfile profile_;
  GraphicsProtocol graphics_;
  KeyDecoder decoder_;
  ScreenPainter painter_;
  PictureRenderer picture_;
  LinkPacer link_;
  CellGrid target_;
  CellGrid pictureCells_;
  TerminalSize size_;
  Viewport viewport_;
  std::vector<std::uint8_t> lastText_;  // the text screen at the last look, for FollowText
  int lastCursorColumn_ = -1;
  int lastCursorRow_ = -1;
  Heading heading_ = Heading::Top;  // where the person's last key moved
  std::deque<KeyPress> typed_;  // keys waiting for room in the BIOS buffer
  std::vector<TerminalInput> inputs_;
  std::string notice_;  // shown over the bottom row while not empty
  std::string outbox_;  // sent but not yet written: the link had no room
  bool started_ = false;
  bool probed_ = false;
  bool breakTyped_ = false;  // Ctrl+C came during the probe
  bool resetPending_ = true;   // the terminal's screen must be cleared and drawn anew
  bool imageShown_ = false;    // a sixel or kitty picture is on the screen
  bool imagePending_ = false;  // the picture changed but was sent too recently
  std::int64_t presentedFrame_ = -1;
  std::int64_t imageFrame_ = -1000;
  std::int64_t polledFrame_ = -1;
  Nanoseconds lastPresentWall_ = 0;
  std::uint64_t fullStepBytes_ = 0;     // the last frame with a picture step in full
  std::uint64_t passingStepBytes_ = 0;  // the last with one in the lighter form
  Nanoseconds holdingSince_ = -1;       // when a picture step was first kept back
  Nanoseconds lastInput_ = 0;  // when bytes last came from the terminal
  std::uint64_t bytesSent_ = 0;
  std::uint64_t framesPresented_ = 0;
  CtermExtras extras_;
  PaletteFade fade_;
  PaletteFade::Look fadeLook_;
  std::array<std::uint8_t, 768> lastDac_{};  // the colour table at the last frame
  std::int64_t dacChangedFrame_ = 0;          // when it last changed
  std::vector<std::uint8_t> fadeMemory_;      // the graphics memory the fading cells show
  // A sixel picture goes a band of cell rows at a time, each band paced like a frame, so
  // that a key's effect waits behind one band, not the whole picture.
  std::vector<std::string> bandsShown_;  // per band, the image last sent for it
  std::vector<bool> bandsDue_;           // per band, whether the picture taken may differ from it
  std::size_t nextBand_ = 0;             // where the look for due bands goes on
  std::vector<SavedApplication> saved_;
};

}  // namespace appgen
