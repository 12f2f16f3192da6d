#pragma once
// What the program's screen says, read from the emulated adapter's text memory as a
// screen reader would: which screen it is, and its texts as ASCII.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace appgen {

class Adapter;

enum class PlainScreen : std::uint8_t {
  Picture,   // the title picture (graphics mode)
  Menu,      // the main menu: three items, the middle one highlighted
  Document,  // the document viewer's 50-row screen
  Question,  // the form waits for (the rest of) the answer to a question
  Saved,     // the form shows where the application was saved and waits for a key
  Marquee,   // the exit screen's running lines
  Other,
};

// The screen, as the program waits for a key (`keyTest` false) or tests for one.
PlainScreen Recognise(const Adapter& adapter, bool keyTest);

// The menu's items, top to bottom; the middle one is highlighted.
std::array<std::string, 3> ReadMenu(const Adapter& adapter);
// The main screen's lines of text above the menu (the tag line, the program's name).
std::vector<std::string> ReadMainHeading(const Adapter& adapter);

// The viewer's window: its rows in order, blanks at their ends dropped.
inline constexpr int kDocumentRows = 29;
std::vector<std::string> ReadDocumentWindow(const Adapter& adapter);
// The same rows as the screen's code page 437 characters.
std::vector<std::string> ReadDocumentCells(const Adapter& adapter);

struct Question {
  std::string label;  // as the program shows it, with its colon
  int number = 1;     // 1-based: the progress cells filled so far, plus one
};
inline constexpr int kQuestions = 20;
Question ReadQuestion(const Adapter& adapter);
// What was typed of the answer so far, in code page 437 (its row and the one it wraps
// onto).
std::string ReadAnswer(const Adapter& adapter);
// The form's closing message.
std::string ReadSavedMessage(const Adapter& adapter);

// The exit screen: the character that just entered the upper running line, and the
// lines of text between the two running lines (decoration dropped, common indent off).
std::uint8_t MarqueeEntering(const Adapter& adapter);
std::vector<std::string> ReadExitNotes(const Adapter& adapter);

// Every row with text on it, for a screen not known.
std::vector<std::string> ReadAnyScreen(const Adapter& adapter);

}  // namespace appgen
