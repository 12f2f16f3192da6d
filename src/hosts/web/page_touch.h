#pragma once
// Touch and the mouse on the page's picture: what the program waits for, so that the page
// knows what a tap means there, and the keys a tap on the screen stands for.

#include <cstdint>
#include <vector>

#include "pc/adapter.h"
#include "pc/keyboard.h"

namespace appgen {

// What the program waits for, as the page tells a tap's meaning. The numbers are the
// page's (glue.js).
enum class ProgramWait : std::uint8_t {
  Picture = 0,   // the title picture: any key
  AnyKey = 1,    // the form's closing message, the exit screen: any key
  Menu = 2,      // the main menu: a tap on an item opens it
  Document = 3,  // the document viewer: a swipe scrolls it
  Line = 4,      // an answer being typed: a tap raises the on-screen keyboard
  Other = 5,
};

// The wait of the screen the program shows, as it reads a key (`keyTest` false) or keeps
// testing for one.
ProgramWait ProgramWaitOf(const Adapter& adapter, bool keyTest);

// The keys a tap stands for, at a point of the picture given as fractions of its width
// and height (0 to 1): the key that goes on where any key does; on a menu item, the
// arrows that bring it to the middle and Enter, as a PC's keys would; else none.
std::vector<KeyPress> KeysForTap(const Adapter& adapter, ProgramWait wait, double x, double y);

}  // namespace appgen
