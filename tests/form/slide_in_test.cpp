// Slide-in text, run in process on an emulated PC.

#include "display/slide_in.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display/console.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"

namespace appgen {
namespace {

constexpr int kRow = 2;

// Milliseconds of sliding for a text of n characters: character i takes 81 - i steps.
constexpr Nanoseconds SlideTime(int n) {
  return n * (161 - n) / 2 * kMillisecond;
}

// Watches one row: keeps each new state of it that the front-end sees, and presses a
// key at a given moment.
class RowWatcher final : public Host {
 public:
  void Sync(Pc& pc) override {
    std::string row;
    for (int column = 0; column < 80; ++column) {
      row += static_cast<char>(pc.adapter.CharAt(column, kRow - 1));
    }
    if (states.empty() || states.back() != row) states.push_back(row);
    if (pressAt && pc.clock.Now() >= *pressAt) {
      pc.keyboard.Press(KeyForCharacter('q'));
      pressAt.reset();
    }
  }
  void KeyboardEmpty(Pc&, bool) override { FAIL() << "the slide-in reads no keys"; }

  std::vector<std::string> states;
  std::optional<Nanoseconds> pressAt;
};

class SlideIn : public ::testing::Test {
 protected:
  SlideIn() {
    StartConsole(pc, con);
    // Something on the row beforehand, to see what the animation wipes.
    for (int column = 0; column < 80; ++column) pc.adapter.PutCell(column, kRow - 1, 'x', 0x1E);
    // Start away from a retrace, 5 ms into a frame.
    pc.Wait(5 * kMillisecond);
    start = pc.clock.Now();
  }

  // Time from `start` to the next retrace, which the slide-in waits for first.
  Nanoseconds RetraceWait() const { return kFramePeriod - start; }

  std::string Text(int from, int count) const {
    std::string text;
    for (int column = from; column < from + count; ++column) {
      text += static_cast<char>(pc.adapter.CharAt(column - 1, kRow - 1));
    }
    return text;
  }

  void ExpectFinalRow(std::string_view shown, std::uint8_t color, std::uint8_t background) const {
    const int n = static_cast<int>(shown.size());
    EXPECT_EQ(Text(1, n), shown);
    EXPECT_EQ(Text(n + 1, 80 - n), std::string(static_cast<std::size_t>(80 - n), ' '));
    for (int column = 1; column <= 80; ++column) {
      const unsigned expected = column <= n ? (background << 4 | color) : (background << 4);
      EXPECT_EQ(pc.adapter.AttrAt(column - 1, kRow - 1), expected) << "column " << column;
    }
  }

  RowWatcher watcher;
  Pc pc{watcher};
  Console con;
  Nanoseconds start = 0;
};

TEST_F(SlideIn, FillsTheRowAndTakesAMillisecondPerStep) {
  const struct {
    std::string text;
    std::uint8_t color;
    std::uint8_t background;
  } cases[] = {
      {"Handle:  ", 0, 7},
      {"Your Appication is being saved as '456-7890.123'.", 15, 0},
      {"x", 14, 1},
      {std::string(50, 'M'), 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Nanoseconds before = pc.clock.Now();
    const Nanoseconds retraceWait = kFramePeriod - before % kFramePeriod;
    SlideInText(pc, con, c.text, kRow, c.color, c.background);
    ExpectFinalRow(c.text, c.color, c.background);
    // The retrace wait, then one millisecond per step; the status port reads cost a
    // microsecond each.
    const Nanoseconds elapsed = pc.clock.Now() - before;
    const Nanoseconds expected = retraceWait + SlideTime(static_cast<int>(c.text.size()));
    EXPECT_GE(elapsed, expected);
    EXPECT_LE(elapsed, expected + 10'000);
    // Left at the final colours.
    EXPECT_EQ(con.TextAttr, c.background << 4 | c.color);
    pc.Wait(3 * kMillisecond);
  }
}

TEST_F(SlideIn, FiftyCharactersTakeAbout2point8Seconds) {
  SlideInText(pc, con, std::string(50, '#'), kRow, 15, 0);
  const Nanoseconds elapsed = pc.clock.Now() - start;
  EXPECT_EQ(SlideTime(50), 2775 * kMillisecond);
  EXPECT_GE(elapsed, SlideTime(50));
  EXPECT_LE(elapsed, SlideTime(50) + kFramePeriod);
}

TEST_F(SlideIn, EachCharacterTravelsFromColumn80ToItsPlaceWipingBehindIt) {
  SlideInText(pc, con, "AB", kRow, 0, 7);
  // The states after each millisecond: A at 80, 79, ..., 1, then B at 80, ..., 2. Cells a
  // character has passed are spaces; the rest of the row is untouched until reached.
  std::vector<std::string> expected;
  for (int column = 80; column >= 1; --column) {
    std::string row = std::string(static_cast<std::size_t>(column - 1), 'x') + "A";
    expected.push_back(row + std::string(static_cast<std::size_t>(80 - column), ' '));
  }
  for (int column = 80; column >= 2; --column) {
    std::string row = "A" + std::string(static_cast<std::size_t>(column - 2), ' ') + "B";
    expected.push_back(row + std::string(static_cast<std::size_t>(80 - column), ' '));
  }
  ASSERT_GE(watcher.states.size(), 1u);
  // The first state seen is the row before the animation.
  EXPECT_EQ(watcher.states.front(), std::string(80, 'x'));
  const std::vector<std::string> moving(watcher.states.begin() + 1, watcher.states.end());
  ASSERT_EQ(moving.size(), expected.size());
  for (std::size_t step = 0; step < expected.size(); ++step) {
    EXPECT_EQ(moving[step], expected[step]) << "step " << step + 1;
  }
}

TEST_F(SlideIn, EmptyTextReturnsAfterTheRetraceLeavingTheRowAlone) {
  SlideInText(pc, con, "", kRow, 15, 0);
  EXPECT_EQ(Text(1, 80), std::string(80, 'x'));
  for (int column = 0; column < 80; ++column) EXPECT_EQ(pc.adapter.AttrAt(column, kRow - 1), 0x1E);
  const Nanoseconds elapsed = pc.clock.Now() - start;
  EXPECT_GE(elapsed, RetraceWait());
  EXPECT_LE(elapsed, RetraceWait() + 10'000);
  EXPECT_EQ(con.TextAttr, 0x0F);
}

TEST_F(SlideIn, ALongerTextShowsItsFirstFiftyCharacters) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  SlideInText(pc, con, text, kRow, 10, 1);
  ExpectFinalRow(text.substr(0, 50), 10, 1);
  EXPECT_LE(pc.clock.Now() - start, RetraceWait() + SlideTime(50) + 10'000);
}

TEST_F(SlideIn, KeysPressedMeanwhileStayInTheBuffer) {
  pc.keyboard.Press(KeyForCharacter('p'));
  watcher.pressAt = start + 300 * kMillisecond;
  SlideInText(pc, con, "Name:  ", kRow, 0, 7);
  EXPECT_FALSE(watcher.pressAt) << "the key was never pressed";
  ASSERT_EQ(pc.keyboard.Count(), 2u);
  EXPECT_EQ(pc.keyboard.Take(), KeyForCharacter('p'));
  EXPECT_EQ(pc.keyboard.Take(), KeyForCharacter('q'));
}

}  // namespace
}  // namespace appgen
