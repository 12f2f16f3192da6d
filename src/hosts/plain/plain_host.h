#pragma once
// Plain mode: the program as a linear text dialogue, for a terminal that takes no ANSI,
// a screen reader or a braille display. The program runs unchanged on the emulated PC;
// at each of its waits for a key this host reads the screen it shows (title, menu,
// document, question, exit), writes what it says as plain lines, asks the person on a
// line of their own and types the answer as the keys the program expects. No cursor
// moves, no colours, no animation; emulated time jumps (nothing is shown moving).

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/plain/screen_reading.h"
#include "hosts/terminal/input/key_decoder.h"
#include "hosts/terminal/terminal_port.h"
#include "hosts/terminal/text/screen_painter.h"
#include "pc/host.h"
#include "pc/keyboard.h"

namespace appgen {

struct PlainSettings {
  // What the person's terminal sends, and how a typed character beyond ASCII is echoed.
  InputEncoding input = InputEncoding::Utf8;
  OutputEncoding echo = OutputEncoding::Utf8;
  // Input that is no terminal (a pipe): nobody sees it typed, so each line is echoed
  // after the question it answers instead of as it comes.
  bool echoAsTaken = false;
  // How long a lone Esc waits for the rest of a sequence.
  Nanoseconds escapeDelay = 25 * kMillisecond;
};

class PlainHost final : public Host {
 public:
  PlainHost(TerminalPort& port, const PlainSettings& settings);

  void Sync(Pc& pc) override;
  void KeyboardEmpty(Pc& pc, bool blocking) override;
  void ApplicationSaved(const SavedApplication& application) override {
    saved_.push_back(application);
  }

  // The applications saved in this run, in order.
  const std::vector<SavedApplication>& SavedApplications() const { return saved_; }

  // Lines of a document page: the terminal's rows less the prompt's and a spare one,
  // at most the viewer's window.
  int PageLines();

 private:
  // A move through the document made of single key presses, each checked for its effect.
  enum class Move : std::uint8_t { None, Next, Previous, ToEnd };

  void Act(Pc& pc);
  void AtMenu(Pc& pc);
  void AtDocument(Pc& pc);
  void AskForPage(Pc& pc);
  void Step(Pc& pc);
  void ShowPage(Pc& pc);
  void AtQuestion(Pc& pc);
  void AtMarquee(Pc& pc);
  void AtOther(Pc& pc);

  // Writes `prompt` and reads a line (echoed, with Backspace); nothing when Ctrl+C came
  // (it is in the keyboard for the program). `escapeAnswers`: an Esc on an empty line
  // is an answer of its own ("\x1b"); otherwise it clears the line.
  std::optional<std::string> Ask(Pc& pc, std::string_view prompt, bool escapeAnswers);
  void Take(Pc& pc, const PortEvents& events);
  void Edit(Pc& pc, const TerminalInput& input);
  // Writes `text` as lines of at most kPlainLineWidth characters.
  void Say(std::string_view text);
  void Write(std::string_view bytes);
  // Writes what echoes the person's typing, unless lines are echoed as taken.
  void EchoTyped(std::string_view bytes);
  // Typed characters as the terminal shows them.
  std::string Echo(std::string_view cp437) const;
  void Type(KeyPress key) { typed_.push_back(key); }
  void TypeText(std::string_view cp437);
  void FeedKeyboard(Pc& pc);

  TerminalPort& port_;
  PlainSettings settings_;
  KeyDecoder decoder_;
  std::vector<TerminalInput> inputs_;
  Nanoseconds lastInput_ = 0;
  std::deque<KeyPress> typed_;     // keys for the program, waiting for room in its buffer
  std::deque<std::string> lines_;  // lines the person finished typing, not yet asked for
  std::string editing_;            // the line being typed (code page 437)
  bool escapeAnswers_ = false;
  bool breakTyped_ = false;
  std::string prompt_;  // shown again after a notice

  PlainScreen lastScreen_ = PlainScreen::Other;
  bool headingShown_ = false;
  bool pictureKeyTyped_ = false;
  bool leaving_ = false;                // Esc was typed at the menu to leave
  std::vector<std::string> menuItems_;  // numbered as first shown

  // The document: the program's window starts at line `windowTop_` (0-based, counted
  // from the moves seen); the page shown starts `offset_` lines into it.
  int windowTop_ = 0;
  int offset_ = 0;
  int pageStart_ = 0;
  std::optional<int> documentLines_;  // known once the end was reached
  Move move_ = Move::None;
  KeyPress moveKey_{};
  int moveWanted_ = 0;
  int moved_ = 0;
  bool stepPressed_ = false;
  std::vector<std::string> beforeStep_;
  int wantedStart_ = 0;

  std::vector<SavedApplication> saved_;
  std::string marquee_;  // the exit screen's running text, as it enters
  bool notesShown_ = false;
};

}  // namespace appgen
