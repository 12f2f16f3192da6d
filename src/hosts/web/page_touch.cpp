#include "hosts/web/page_touch.h"

#include "hosts/plain/screen_reading.h"
#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

// The menu's rows and columns on the main screen (0-based): the middle one is highlighted,
// a bar across the menu's width; the items' words are centred within kItemLeft..kItemEnd.
constexpr int kMenuTop = 13;
constexpr int kMenuLeft = 19;
constexpr int kMenuWidth = 40;
constexpr int kItemLeft = 25;
constexpr int kItemEnd = 54;
// A row is about 11 CSS px and a column 4.5 on a phone held upright: each item answers on
// an area a finger can hit (at least 44 px each way) larger than its own row. The items
// above and below the highlight, over their words, reach this many rows further out. The
// highlighted item, whose row lies between theirs, has the bar's ends: its own row and
// kBarReach rows above and below it, from kBarSide columns left of the menu to its words,
// and as far beyond them on the right.
constexpr int kMenuReach = 4;
constexpr int kBarReach = 2;
constexpr int kBarSide = 8;

// The key a tap gives where any key goes on: one with a character, so that nothing is
// left pending for a later read.
constexpr KeyPress kAnyKey{0x39, ' '};

}  // namespace

ProgramWait ProgramWaitOf(const Adapter& adapter, bool keyTest) {
  switch (Recognise(adapter, keyTest)) {
    case PlainScreen::Picture:
      return ProgramWait::Picture;
    case PlainScreen::Marquee:
      return ProgramWait::AnyKey;
    case PlainScreen::Menu:
      return ProgramWait::Menu;
    case PlainScreen::Document:
      return ProgramWait::Document;
    case PlainScreen::Question:
      return ProgramWait::Line;
    case PlainScreen::Saved:
      return ProgramWait::AnyKey;
    case PlainScreen::Other:
      break;
  }
  return ProgramWait::Other;
}

std::vector<KeyPress> KeysForTap(const Adapter& adapter, ProgramWait wait, double x, double y) {
  if (x < 0 || x >= 1 || y < 0 || y >= 1) return {};
  switch (wait) {
    case ProgramWait::Picture:
    case ProgramWait::AnyKey:
      return {kAnyKey};
    case ProgramWait::Menu: {
      const int column = static_cast<int>(x * Adapter::kColumns);
      const int row = static_cast<int>(y * adapter.Rows());
      const int middle = kMenuTop + 1;
      const bool overWords = column >= kItemLeft && column < kItemEnd;
      const bool overBar = column >= kMenuLeft - kBarSide && column < kMenuLeft + kMenuWidth + kBarSide;
      if (overWords && row >= middle - 1 - kMenuReach && row < middle) return {keys::kUp, keys::kEnter};
      if (overWords && row > middle && row <= middle + 1 + kMenuReach) return {keys::kDown, keys::kEnter};
      if (overBar && (row == middle || (!overWords && row >= middle - kBarReach && row <= middle + kBarReach)))
        return {keys::kEnter};
      return {};
    }
    case ProgramWait::Document:
    case ProgramWait::Line:
    case ProgramWait::Other:
      break;
  }
  return {};
}

}  // namespace appgen
