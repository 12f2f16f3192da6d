#pragma once
// What a screen reader is told of the text screen: the lines that came up since it was
// last told, as text. The page mirrors them in a live region; nothing here changes the
// picture.

#include <string>
#include <vector>

#include "pc/adapter.h"

namespace appgen {

class ScreenReading {
 public:
  // When the program reads a key (`polling` false) or keeps testing for one (`polling`
  // true): the lines to read out now, top to bottom, given the screen as it is. They
  // are the rows of words whose text changed and that show something new: text that was
  // nowhere on the screen before, the row being typed in (the cursor's), or a row on a
  // coloured bar (a highlighted menu item). While the program keeps testing, a row that
  // changes every time (scrolling text) is read once. Block and line glyphs are left out;
  // the graphics mode has nothing to read.
  // At the main menu the highlighted item is told with its place among the three
  // ("View Message Bases, 3 of 3", numbered as the menu first showed them); at a question
  // the prompt is told as "Question 3 of 20, Age", and the answer being typed is not read
  // again at each key (a screen reader echoes typed keys itself). A row of letters spaced
  // out ("C O R V O N E T") is read as a word.
  std::vector<std::string> Update(const Adapter& adapter, bool polling);

  // Forgets what was read, so that the next screen is read whole.
  void Reset() {
    rows_.clear();
    changed_.clear();
    lastPolling_ = false;
  }

  // The menu's items in the order it first showed them (empty before).
  const std::vector<std::string>& MenuItems() const { return menuItems_; }

 private:
  std::vector<std::string> rows_;  // each row's text as last read
  std::vector<bool> changed_;      // whether the row changed at the last reading
  bool lastPolling_ = false;       // whether that reading was while the program tested keys
  std::vector<std::string> menuItems_;
};

// A row of the text screen as words: letters, digits and punctuation as UTF-8, block,
// line and bullet glyphs as blanks, runs of blanks as one, none at the ends, spaced-out
// letters joined.
std::string RowText(const Adapter& adapter, int row);

}  // namespace appgen
