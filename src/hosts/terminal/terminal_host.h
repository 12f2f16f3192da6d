#pragma once
// The terminal front-end: shows the emulated PC in a text terminal, sending only what
// changed once per frame, turns the terminal's key sequences into BIOS keys, and holds
// emulated time to the wall clock, sleeping while the program waits.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "hosts/terminal/cterm/cterm_extras.h"
#include "hosts/terminal/input/key_decoder.h"
#include "hosts/terminal/link_pacer.h"
#include "hosts/terminal/picture/picture_presenter.h"
#include "hosts/terminal/profile.h"
#include "hosts/terminal/terminal_port.h"
#include "hosts/terminal/text/screen_painter.h"
#include "hosts/terminal/text/viewport.h"
#include "pc/host.h"
#include "pc/keyboard.h"

namespace appgen {

class TerminalHost final : public Host {
 public:
  // While the program waits for a key with nothing to show, the host still wakes this
  // often to move the emulated clock on.
  static constexpr Nanoseconds kIdleWake = 500 * kMillisecond;
  // Text waits this long at most for the terminal to tell where a font goes: its answer
  // comes once the font before has crossed the link (5.5 kB take 6 s at 9,600 bit/s).
  static constexpr Nanoseconds kLongestFontWait = 15 * kSecond;

  TerminalHost(TerminalPort& port, const TerminalProfile& profile);
  // Gives the terminal back (Finish), whichever way the run ended.
  ~TerminalHost() override;
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes over the terminal: asks it what it can do (the first time), then alternate
  // screen, no autowrap, bracketed paste, keypad application mode, mouse reports (for the
  // wheel), cleared. A BBS terminal (ColourMode::AnsiBbs) gets no alternate screen, paste
  // or keypad mode, and mouse reports only while the screen is taller than it.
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
  GraphicsProtocol Graphics() const { return picture_.Graphics(); }
  const LinkPacer& Link() const { return link_; }
  const CtermExtras& Extras() const { return extras_; }
  // The part of the text screen the terminal shows.
  const Viewport& View() const { return viewport_; }

 private:
  // Runs the probe of the profile and settles the profile by its answers.
  void Ask();
  void Take(Pc& pc, const PortEvents& events);
  void Deliver(Pc& pc, const std::vector<TerminalInput>& inputs);
  // PgDn and PgUp first bring the rest of the program's page into a window smaller than
  // the screen; true when the key did that (and is not the program's).
  bool PageInView(Pc& pc, KeyPress key);
  void CheckEscapeDelay(Pc& pc);
  // When the decoder gives up waiting for the rest of what it holds.
  Nanoseconds InputDeadline() const;
  void FeedKeyboard(Pc& pc);
  using PictureStep = PicturePresenter::Step;
  void Present(Pc& pc, PictureStep step = PictureStep::Full);
  // Fills target_ with what the screen should show; says whether a picture image is due
  // and whether the picture was drawn anew.
  CursorLook Compose(Pc& pc, PictureStep step, bool& sendImage, bool& pictureDrawn);
  // Moves the viewport after what changed on the text screen since the last look.
  void FollowText(const Adapter& adapter);
  // Whether text waits for a font the terminal has not yet told a slot for (CTerm), as
  // the PC has its fonts in place before it draws; at most kLongestFontWait.
  bool HoldingForFonts(const Pc& pc);
  // Whether the terminal shows something other than the emulated screen now.
  bool Outdated(Pc& pc);
  // Bytes for the terminal: written as the link has room, the rest kept in order.
  void Send(const std::string& bytes);
  // What Finish sends to give the terminal back, by what has been sent so far.
  std::string LeaveBytes() const;
  // Writes what is kept as far as the link has room; true when nothing is left.
  bool Flush();
  // The rest of a title picture's frame still kept once the program has left the picture
  // (a slow link, a terminal that does not answer) is given up for the screen now shown.
  void GiveUpStalePicture(const Pc& pc);
  // A write the terminal did not take ends the program: by the signal or the session's
  // rule that stopped it, else as a hang-up.
  [[noreturn]] void WriteFailed();
  // Sends a frame, with a question after it that measures the link.
  void SendFrame(std::string& bytes);
  void ComposeNotice();
  bool Bbs() const;

  TerminalPort& port_;
  TerminalProfile profile_;
  KeyDecoder decoder_;
  ScreenPainter painter_;
  LinkPacer link_;
  CtermExtras extras_;
  PicturePresenter picture_;
  CellGrid target_;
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
  bool outboxPicture_ = false;  // the outbox holds a frame of the title picture
  bool pictureOnScreen_ = false;  // the terminal shows the title picture, as cells or an image
  bool started_ = false;
  bool probed_ = false;
  bool bbsWheel_ = false;  // a BBS terminal reports the mouse (the screen is taller)
  bool breakTyped_ = false;  // Ctrl+C came during the probe
  bool resetPending_ = true;   // the terminal's screen must be cleared and drawn anew
  std::int64_t presentedFrame_ = -1;
  std::int64_t polledFrame_ = -1;
  Nanoseconds lastPresentWall_ = 0;
  Nanoseconds lastInput_ = 0;  // when bytes last came from the terminal
  Nanoseconds pasteStart_ = -1;  // when the bracketed paste under way began
  Nanoseconds fontsAwaitedSince_ = -1;  // when text began to wait for a font
  std::uint64_t bytesSent_ = 0;
  std::uint64_t framesPresented_ = 0;
  std::vector<SavedApplication> saved_;
  std::string preparedUndo_;  // what the port was last given to send at a fatal signal
};

}  // namespace appgen
