/*
 * Drives the unchanged program from outside. Each time the program waits for a key with an empty
 * buffer, KeyboardEmpty recognises the screen shown. It then either takes the next step of a
 * document move in progress or acts on that screen: it says the screen's text as wrapped lines,
 * asks for a line with Ask and queues the matching keys in typed_, which FeedKeyboard passes on as
 * the buffer has room. Ask reads the port and feeds its bytes through the key decoder into Edit,
 * which builds the line being typed. Paging counts single Up/Down presses, comparing the window
 * before and after each one, so windowTop_ and documentLines_ follow the program's viewer. A
 * closed port, a signal or an end code ends the program through ProgramExit.
 */
#include "hosts/plain/plain_host.h"

#include <algorithm>
#include <csignal>
#include <limits>

#include "hosts/plain/plain_text.h"
#include "pc/cp437.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

namespace {

// The network's name is drawn in the title picture and in block letters on the main
// screen, never written as text: plain mode says it.
constexpr std::string_view kNetworkName = "CorvoNet";

// A line of the console holds this many characters (the program's own limit).
constexpr std::size_t kLongestAnswer = 126;

// Longest single wait on the port in Ask, so decoder timeouts and breaks are checked at least this
// often.
constexpr Nanoseconds kWake = 500 * kMillisecond;

// Lower-cases and trims spaces at both ends, so " Q " compares as "q".
std::string Lower(std::string_view text) {
  std::string out;
  for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

bool IsEnter(const KeyPress& key) {
  return key.character == '\r' || key.character == '\n';
}

}  // namespace

PlainHost::PlainHost(TerminalPort& port, const PlainSettings& settings)
    : port_(port), settings_(settings), decoder_(settings.input) {}

// A 24-row terminal gives 22 lines, capped at kDocumentRows; a terminal with very few rows still
// gets 5.
int PlainHost::PageLines() {
  return std::clamp(port_.Size().rows - 2, 5, kDocumentRows);
}

void PlainHost::Sync(Pc& pc) {
  FeedKeyboard(pc);
}

void PlainHost::FeedKeyboard(Pc& pc) {
  while (!typed_.empty() && pc.keyboard.HasRoom()) {
    pc.keyboard.Press(typed_.front());
    typed_.pop_front();
  }
}

void PlainHost::KeyboardEmpty(Pc& pc, bool blocking) {
  FeedKeyboard(pc);
  if (!pc.keyboard.Empty()) return;
  // A poll, not a wait: the title picture gets a single Enter for the whole run, and the exit
  // screen takes one character of its running text per poll.
  if (!blocking) {
    // The program tests for a key while something runs on the screen: the title
    // picture, or the exit screen's running lines.
    switch (Recognise(pc.adapter, true)) {
      case PlainScreen::Picture:
        if (!pictureKeyTyped_) {
          pictureKeyTyped_ = true;
          Type(keys::kEnter);
        }
        break;
      case PlainScreen::Marquee:
        AtMarquee(pc);
        break;
      default:
        break;
    }
    FeedKeyboard(pc);
    return;
  }
  if (move_ != Move::None) {
    Step(pc);
  } else {
    Act(pc);
  }
  FeedKeyboard(pc);
  // With no key queued and no break, emulated time jumps to the next frame's start instead of
  // running through the wait.
  if (pc.keyboard.Empty() && !breakTyped_) pc.Elapse(pc.clock.NextFrameStart() - pc.clock.Now());
  // Cleared at each blocking wait, so only the wait right after a break skips the time jump.
  breakTyped_ = false;
}

void PlainHost::Act(Pc& pc) {
  const PlainScreen screen = Recognise(pc.adapter, false);
  const PlainScreen previous = lastScreen_;
  lastScreen_ = screen;
  switch (screen) {
    case PlainScreen::Menu:
      AtMenu(pc);
      break;
    case PlainScreen::Document:
      if (previous != PlainScreen::Document) {
        // A new viewing starts at the document's top.
        windowTop_ = 0;
        offset_ = 0;
        pageStart_ = 0;
        // The new document's length is unknown until its end is reached again.
        documentLines_.reset();
        ShowPage(pc);
      }
      AskForPage(pc);
      break;
    case PlainScreen::Question:
      AtQuestion(pc);
      break;
    case PlainScreen::Saved:
      Say(ReadSavedMessage(pc.adapter));
      // The saved message is said, then dismissed with Enter.
      Type(keys::kEnter);
      break;
    case PlainScreen::Picture:
      Type(keys::kEnter);
      break;
    case PlainScreen::Marquee:
    case PlainScreen::Other:
      AtOther(pc);
      break;
  }
}

void PlainHost::AtMenu(Pc& pc) {
  // Set when Esc was typed to leave; if the menu shows again, the first Esc was only taken as the
  // menu's first key.
  if (leaving_) {
    // The menu's first key is acted on without being tested for Esc: the second Esc
    // leaves.
    leaving_ = false;
    Type(keys::kEsc);
    return;
  }
  const std::array<std::string, 3> shown = ReadMenu(pc.adapter);
  if (!headingShown_) {
    headingShown_ = true;
    Say(kNetworkName);
    for (const std::string& line : ReadMainHeading(pc.adapter)) Say(line);
  }
  // The first menu seen fixes the numbering. Later the highlighted middle item, shown[1], is
  // looked up among those items.
  if (menuItems_.empty()) menuItems_.assign(shown.begin(), shown.end());
  const auto number = [&](const std::string& item) {
    return static_cast<int>(std::find(menuItems_.begin(), menuItems_.end(), item) -
                            menuItems_.begin());
  };
  // 3 when the highlighted item is not among the first menu's items.
  const int highlighted = number(shown[1]);
  if (highlighted >= 3) {
    AtOther(pc);  // items the menu did not have before
    return;
  }
  Say("");
  Say("Main menu:");
  for (int k = 0; k < 3; ++k)
    Say(std::to_string(k + 1) + ". " + menuItems_[static_cast<std::size_t>(k)]);
  Say("4. Leave");
  const std::string prompt = "Choose 1-4 or Q [" + std::to_string(highlighted + 1) + "]: ";
  for (;;) {
    const std::optional<std::string> line = Ask(pc, prompt, true);
    if (!line) return;
    const std::string answer = Lower(*line);
    int chosen = -1;
    // An empty answer takes the highlighted item, the default shown in brackets.
    if (answer.empty()) chosen = highlighted;
    if (answer.size() == 1 && answer[0] >= '1' && answer[0] <= '3') chosen = answer[0] - '1';
    // "\x1b" is what Ask returns for an Esc on an empty line, since escapeAnswers is true here.
    if (answer == "4" || answer == "q" || answer == "quit" || answer == "\x1b") {
      leaving_ = true;
      Type(keys::kEsc);
      return;
    }
    if (chosen < 0) {
      Say("Please answer 1, 2, 3 or 4 (Q leaves).");
      continue;
    }
    // Down brings the item below the highlight into it, Up the one above.
    const int turns = (chosen - highlighted + 3) % 3;
    if (turns == 1) Type(keys::kDown);
    if (turns == 2) Type(keys::kUp);
    Type(keys::kEnter);
    Say("");
    Say(menuItems_[static_cast<std::size_t>(chosen)]);
    return;
  }
}

void PlainHost::ShowPage(Pc& pc) {
  const std::vector<std::string> window = ReadDocumentWindow(pc.adapter);
  const int pageLines = PageLines();
  int end = std::min(offset_ + pageLines, kDocumentRows);
  // Once the length is known, the page stops at the document's last line even if the window holds
  // rows below it.
  if (documentLines_) end = std::min(end, *documentLines_ - windowTop_);
  int last = end;
  while (last > offset_ && window[static_cast<std::size_t>(last - 1)].empty()) --last;
  Say("");
  // Rules drawn across the page are left out, spaced-out headings read as words.
  for (int k = offset_; k < last; ++k) {
    const std::string& line = window[static_cast<std::size_t>(k)];
    if (!IsRuleLine(line)) Say(JoinSpacedLetters(line));
  }
  pageStart_ = windowTop_ + offset_;
  std::string where =
      "Lines " + std::to_string(pageStart_ + 1) + "-" + std::to_string(windowTop_ + end);
  if (documentLines_) where += " of " + std::to_string(*documentLines_);
  Say("-- " + where +
      (documentLines_ && windowTop_ + end >= *documentLines_ ? " (end) --" : " --"));
}

void PlainHost::AskForPage(Pc& pc) {
  const int pageLines = PageLines();
  for (;;) {
    const std::optional<std::string> line =
        Ask(pc, "N next, P previous, T top, E end, B back [N]: ", true);
    if (!line) return;
    const std::string answer = Lower(*line);
    // Records the move and presses its first key; Step is called again at each following wait
    // until the move is done.
    const auto start = [&](Move move, KeyPress key, int wanted) {
      move_ = move;
      moveKey_ = key;
      moveWanted_ = wanted;
      moved_ = 0;
      stepPressed_ = false;
      Step(pc);
    };
    if (answer.empty() || answer == "n" || answer == "next") {
      // Only a known length can stop Next here; otherwise the move itself may find the end.
      if (documentLines_ && pageStart_ + pageLines >= *documentLines_) {
        Say("That was the end of the document.");
        continue;
      }
      wantedStart_ = pageStart_ + pageLines;
      // The program's window must reach the new page's last line.
      start(Move::Next, keys::kDown,
            std::max(0, wantedStart_ + pageLines - (windowTop_ + kDocumentRows)));
    } else if (answer == "p" || answer == "previous" || answer == "prev") {
      if (pageStart_ == 0) {
        Say("This is the top of the document.");
        continue;
      }
      wantedStart_ = std::max(0, pageStart_ - pageLines);
      // Up presses until the window's top reaches the new page's start.
      start(Move::Previous, keys::kUp, std::max(0, windowTop_ - wantedStart_));
    } else if (answer == "t" || answer == "top") {
      Type(keys::kHome);
      windowTop_ = 0;
      offset_ = 0;
      move_ = Move::None;
      // Marked not-a-document, so the next Act treats the document as newly opened: position and
      // length are reset and the top page is shown.
      lastScreen_ = PlainScreen::Other;  // the page is shown anew at the next wait
    } else if (answer == "e" || answer == "end") {
      // The wanted count is never reached, so only a press that changes nothing ends this move.
      start(Move::ToEnd, keys::kDown, std::numeric_limits<int>::max());  // until it stops
    } else if (answer == "b" || answer == "back" || answer == "q" || answer == "\x1b") {
      Type(keys::kEsc);
    } else {
      Say("Please answer N, P, T, E or B.");
      // Unknown answers ask again; every other branch returns after starting its action.
      continue;
    }
    return;
  }
}

void PlainHost::Step(Pc& pc) {
  const std::vector<std::string> window = ReadDocumentWindow(pc.adapter);
  bool stuck = false;
  // Compares the window with the one before the last press; an unchanged window means the press
  // had no effect.
  if (stepPressed_) {
    // A line move scrolls the window; one that changes nothing found the document's end
    // (or its top).
    if (window != beforeStep_) {
      ++moved_;
    } else {
      stuck = true;
    }
  }
  // Presses one more key and returns; the program handles it, and its next wait calls Step again.
  if (!stuck && moved_ < moveWanted_) {
    beforeStep_ = window;
    stepPressed_ = true;
    Type(moveKey_);
    return;
  }
  const bool reachedEnd = stuck && move_ != Move::Previous;
  windowTop_ += move_ == Move::Previous ? -moved_ : moved_;
  // An Up that changed nothing means the window is at the document's top, whatever was counted.
  if (stuck && move_ == Move::Previous) windowTop_ = 0;  // Up found the top
  if (reachedEnd && !documentLines_) {
    // The window ends at the document's last line: its blank rows at the bottom are
    // past the end.
    int rows = kDocumentRows;
    while (rows > 0 && window[static_cast<std::size_t>(rows - 1)].empty()) --rows;
    // The document's length is the window's top plus its rows up to the last non-blank one.
    documentLines_ = windowTop_ + rows;
  }
  // ToEnd stops only when stuck, so the length is known here; the last page starts, for example,
  // at 100 - 22 = 78 lines, but not above the window's top.
  if (move_ == Move::ToEnd) wantedStart_ = std::max(windowTop_, *documentLines_ - PageLines());
  // The end was found during the move and lies before the page asked for, so the page stays where
  // it was.
  if (move_ == Move::Next && documentLines_ && wantedStart_ >= *documentLines_) {
    offset_ = pageStart_ - windowTop_;
    move_ = Move::None;
    Say("That was the end of the document.");
    AskForPage(pc);
    return;
  }
  // The page is placed within the window; the clamp keeps its first line inside the window's rows.
  offset_ = std::clamp(wantedStart_ - windowTop_, 0, kDocumentRows - 1);
  move_ = Move::None;
  ShowPage(pc);
  AskForPage(pc);
}

void PlainHost::AtQuestion(Pc& pc) {
  const Question question = ReadQuestion(pc.adapter);
  // Esc does not answer here: it only clears the line being typed.
  const std::optional<std::string> answer =
      Ask(pc,
          "Question " + std::to_string(question.number) + " of " + std::to_string(kQuestions) +
              ", " + question.label + " ",
          false);
  if (!answer) return;
  TypeText(*answer);
  Type(keys::kEnter);
}

void PlainHost::AtMarquee(Pc& pc) {
  // The exit screen came, so the Esc typed at the menu did leave.
  leaving_ = false;
  if (!notesShown_) {
    notesShown_ = true;
    Say("");
    for (const std::string& line : ReadExitNotes(pc.adapter)) Say(line);
  }
  // The running text enters a character a step; it is whole once it starts over.
  marquee_ += static_cast<char>(MarqueeEntering(pc.adapter));
  constexpr std::size_t kLongest = 4096;
  const std::size_t half = marquee_.size() / 2;
  // Whole once the text is two equal halves whose first half is not all blanks. For example, "ab
  // ab " has the half "ab ". A text that never repeats is said once it reaches kLongest bytes.
  const bool repeated = marquee_.size() % 2 == 0 && half > 0 &&
                        marquee_.compare(0, half, marquee_, half, half) == 0 &&
                        marquee_.find_first_not_of(' ') < half;
  if (!repeated && marquee_.size() < kLongest) return;
  Say("");
  Say(Tidy(AsciiText(std::string_view(marquee_).substr(0, repeated ? half : marquee_.size()))));
  // Enter leaves the exit screen once its text has been said.
  Type(keys::kEnter);
}

void PlainHost::AtOther(Pc& pc) {
  Say("");
  for (const std::string& line : ReadAnyScreen(pc.adapter)) Say(line);
  const std::optional<std::string> answer = Ask(pc, "> ", false);
  if (!answer) return;
  TypeText(*answer);
  Type(keys::kEnter);
}

std::optional<std::string> PlainHost::Ask(Pc& pc, std::string_view prompt, bool escapeAnswers) {
  // The prompt is kept so Take can show it again after a notice.
  escapeAnswers_ = escapeAnswers;
  prompt_ = std::string(prompt);
  // A line typed ahead shows after the prompt (its echo went out as it was typed).
  Write(prompt_ + (settings_.echoAsTaken ? std::string() : Echo(editing_)));
  while (lines_.empty()) {
    Nanoseconds deadline = port_.Now() + kWake;
    // While the decoder holds an incomplete sequence, the wait ends when that sequence's time runs
    // out: escapeDelay after a lone Esc, otherwise kQuietTime.
    if (decoder_.Waiting())
      deadline = std::min(deadline, lastInput_ + (decoder_.EscPending() ? settings_.escapeDelay
                                                                        : KeyDecoder::kQuietTime));
    Take(pc, port_.Wait(deadline, true));
    // No more bytes came in time, so the decoder gives up what it holds as inputs of their own.
    if (decoder_.Waiting() &&
        port_.Now() >=
            lastInput_ + (decoder_.EscPending() ? settings_.escapeDelay : KeyDecoder::kQuietTime)) {
      inputs_.clear();
      decoder_.Timeout(inputs_);
      for (const TerminalInput& input : inputs_) Edit(pc, input);
    }
    // A break ends the question unanswered; the break is already in the program's keyboard.
    if (breakTyped_) {
      Write("\r\n");
      return std::nullopt;
    }
  }
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  // An Esc answer echoes only the line break.
  if (settings_.echoAsTaken) Write((line == "\x1b" ? std::string() : Echo(line)) + "\r\n");
  return line;
}

void PlainHost::Take(Pc& pc, const PortEvents& events) {
  // A closed port ends the program as a hangup would, with 128 + SIGHUP; a signal ends it with 128
  // plus its number.
  if (events.closed) throw ProgramExit{128 + SIGHUP, ""};
  if (events.endSignal != 0) throw ProgramExit{128 + events.endSignal, ""};
  if (events.endCode != 0) throw ProgramExit{events.endCode, ""};
  // The prompt and the line typed so far are written again after the notice, so the person sees
  // where they were.
  if (events.notice && !events.notice->empty()) {
    // A notice of the session (time left) on its own line, then the question again.
    Write("\r\n");
    Say(*events.notice);
    Write(prompt_ + Echo(editing_));
  }
  if (events.bytes.empty()) return;
  // The decoder's timeouts in Ask are measured from this time.
  lastInput_ = port_.Now();
  inputs_.clear();
  decoder_.Feed(events.bytes, inputs_);
  for (const TerminalInput& input : inputs_) Edit(pc, input);
}

void PlainHost::Edit(Pc& pc, const TerminalInput& input) {
  // A break discards the keys queued, the lines finished and the line being typed, then goes to
  // the program.
  if (input.kind == TerminalInput::Kind::CtrlBreak) {
    typed_.clear();
    lines_.clear();
    editing_.clear();
    pc.keyboard.PressCtrlBreak();
    breakTyped_ = true;
    return;
  }
  if (input.kind != TerminalInput::Kind::Key) return;
  const KeyPress key = input.key;
  if (IsEnter(key)) {
    EchoTyped("\r\n");
    // Enter finishes the line, which waits in lines_ until Ask takes it.
    lines_.push_back(std::move(editing_));
    editing_.clear();
  } else if (key.character == 0x08 || key.character == 0x7F) {
    if (!editing_.empty()) {
      editing_.pop_back();
      EchoTyped("\b \b");
    }
  } else if (key.character == 0x1B) {
    // An Esc on an empty line is an answer only where escapeAnswers is set; otherwise Esc erases
    // the whole line, one echoed backspace per character.
    if (editing_.empty() && escapeAnswers_) {
      EchoTyped("\r\n");
      lines_.emplace_back("\x1b");
    }
    while (!editing_.empty()) {
      editing_.pop_back();
      EchoTyped("\b \b");
    }
  } else if (key.character >= 0x20 && editing_.size() < kLongestAnswer) {
    editing_ += static_cast<char>(key.character);
    EchoTyped(Echo(std::string(1, static_cast<char>(key.character))));
  }
}

std::string PlainHost::Echo(std::string_view cp437) const {
  std::string echo;
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    // ASCII bytes go out as they are, and every byte does on a terminal taking code page 437;
    // other bytes go out as the UTF-8 of their glyph.
    if (byte < 0x80 || settings_.echo == OutputEncoding::Cp437) {
      echo += c;
    } else {
      AppendUtf8(echo, kCp437Glyphs[byte]);
    }
  }
  return echo;
}

void PlainHost::Say(std::string_view text) {
  std::string out;
  for (const std::string& line : WrapLine(text)) out += line + "\r\n";
  Write(out);
}

void PlainHost::EchoTyped(std::string_view bytes) {
  if (!settings_.echoAsTaken) Write(bytes);
}

void PlainHost::Write(std::string_view bytes) {
  // A write that fails is treated as a hangup.
  if (!port_.Write(bytes)) throw ProgramExit{128 + SIGHUP, ""};
}

void PlainHost::TypeText(std::string_view cp437) {
  // Each code page 437 byte is typed as the key that produces it.
  for (const char c : cp437) Type(KeyForCharacter(static_cast<std::uint8_t>(c)));
}

}  // namespace appgen
