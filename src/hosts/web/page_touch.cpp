#include "hosts/web/page_touch.h"

#include "hosts/plain/screen_reading.h"
#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

// The menu's rows and columns on the main screen (0-based): the middle one is highlighted.
constexpr int kMenuTop = 13;
constexpr int kMenuLeft = 19;
constexpr int kMenuWidth = 40;
// A row is about 11 CSS px on a phone held upright: the items above and below the
// highlight also take this many rows beyond their own (above and below the menu), so
// that each is at least 44 px tall for a finger. The highlighted item between them keeps
// its row; the key bar's Enter is its finger-sized twin.
constexpr int kMenuReach = 4;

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
      if (column < kMenuLeft || column >= kMenuLeft + kMenuWidth) return {};
      if (row >= kMenuTop - kMenuReach && row <= kMenuTop) return {keys::kUp, keys::kEnter};
      if (row == kMenuTop + 1) return {keys::kEnter};
      if (row >= kMenuTop + 2 && row <= kMenuTop + 2 + kMenuReach) return {keys::kDown, keys::kEnter};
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
