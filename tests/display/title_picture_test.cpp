#include "display/title_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/console.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// Records colour-table entry 5 at every frame boundary, and can press a key at a set
// frame.
class FadeWatcher final : public Host {
 public:
  struct Sample {
    std::int64_t frame;
    std::array<std::uint8_t, 3> rgb;
  };
  std::vector<Sample> samples;
  std::int64_t keyAtFrame = -1;
  std::int64_t lastFrame = -1;
  // Graphics memory and colour table as they stood at one frame.
  std::int64_t grabAtFrame = -1;
  std::vector<std::uint8_t> grabbedMemory;
  PaletteData grabbedTable{};

  void Sync(Pc& pc) override {
    const std::int64_t frame = pc.clock.Frame();
    if (frame == lastFrame) return;
    lastFrame = frame;
    samples.push_back({frame, {pc.adapter.DacComponent(5, 0), pc.adapter.DacComponent(5, 1),
                               pc.adapter.DacComponent(5, 2)}});
    if (frame == keyAtFrame) pc.keyboard.Press({0x39, ' '});
    if (frame == grabAtFrame) {
      const auto memory = pc.adapter.GraphicsMemory();
      grabbedMemory.assign(memory.begin(), memory.begin() + 64000);
      for (int i = 0; i < 768; ++i) grabbedTable[static_cast<std::size_t>(i)] = pc.adapter.DacComponent(i / 3, i % 3);
    }
  }
  void KeyboardEmpty(Pc& pc, bool blocking) override {
    if (blocking) throw ProgramExit{124, "no key"};
    (void)pc;
  }
};

PaletteData TestPalette() {
  PaletteData palette{};
  palette[15] = 63;  // entry 5: red 63, green 1, blue 0
  palette[16] = 1;
  palette[17] = 0;
  palette[3] = 200;  // entry 1 red: a byte above 63 is computed whole
  return palette;
}

class Fades : public ::testing::Test {
 protected:
  Fades() { pc.Elapse(pc.clock.NextFrameStart()); }  // start on a frame boundary
  FadeWatcher watcher;
  Pc pc{watcher};
};

TEST_F(Fades, FadeInWritesFloorOfVTimesStepOver64EachFrame) {
  watcher.samples.clear();
  FadeIn(pc, TestPalette());
  // One sample at each frame boundary: the table as step j left it.
  ASSERT_GE(watcher.samples.size(), 64u);
  for (int j = 1; j <= 64; ++j) {
    const auto& rgb = watcher.samples[static_cast<std::size_t>(j - 1)].rgb;
    EXPECT_EQ(rgb[0], 63 * j / 64) << j;
    EXPECT_EQ(rgb[1], j / 64) << j;
    EXPECT_EQ(rgb[2], 0) << j;
  }
  EXPECT_EQ(watcher.samples[0].rgb[0], 0);
  EXPECT_EQ(watcher.samples[1].rgb[0], 1);
  EXPECT_EQ(watcher.samples[62].rgb[1], 0);  // a component of 1 stays 0 until step 64
  // The exact palette last, with a byte above 63 kept to its low 6 bits.
  EXPECT_EQ(pc.adapter.DacComponent(5, 0), 63);
  EXPECT_EQ(pc.adapter.DacComponent(5, 1), 1);
  EXPECT_EQ(pc.adapter.DacComponent(1, 0), 200 & 0x3F);
}

TEST_F(Fades, FadeOutWritesFloorOfVTimesRemainingStepsOver64) {
  SetPalette(pc, TestPalette());
  pc.Elapse(pc.clock.NextFrameStart() - pc.clock.Now());
  watcher.samples.clear();
  FadeOut(pc, TestPalette());
  ASSERT_GE(watcher.samples.size(), 63u);
  for (int j = 1; j <= 63; ++j) {
    const auto& rgb = watcher.samples[static_cast<std::size_t>(j - 1)].rgb;
    EXPECT_EQ(rgb[0], 63 * (64 - j) / 64) << j;
    EXPECT_EQ(rgb[1], 0) << j;  // a component of 1 drops to 0 at the first step
  }
  EXPECT_EQ(watcher.samples[0].rgb[0], 62);
  for (int entry = 0; entry < 256; ++entry) {
    for (int component = 0; component < 3; ++component) EXPECT_EQ(pc.adapter.DacComponent(entry, component), 0);
  }
}

TEST_F(Fades, EachFadeTakesAboutASecondOfColourTableWrites) {
  const Nanoseconds start = pc.clock.Now();
  FadeIn(pc, TestPalette());
  const Nanoseconds fadeIn = pc.clock.Now() - start;
  EXPECT_NEAR(static_cast<double>(fadeIn) / kFramePeriod, 65.0, 0.1);  // 64 steps and the exact one
}

class TitlePicture : public ::testing::Test {
 protected:
  TitlePicture() { testing::CopyDataFiles(folder.path()); }

  testing::TempFolder folder;
  testing::InFolder inFolder{folder.path()};
  FadeWatcher watcher;
  Pc pc{watcher};
  Console con;
};

TEST_F(TitlePicture, KeyDuringFadeInEndsTheDisplayOnlyAfterItAndTheFadeOutRunsInFull) {
  StartConsole(pc, con);
  watcher.keyAtFrame = 10;
  ShowTitlePicture(pc, con, "corvo.pal", "corvo.dat");
  EXPECT_EQ(pc.adapter.Mode(), VideoMode::Text80Grey);
  EXPECT_TRUE(KeyWaiting(pc, con));  // the key is left for the caller
  // The fade-in went all the way up before the fade-out began, which ran to black.
  const PaletteData palette = [] {
    PaletteData p{};
    const std::string bytes = testing::ReadFile("corvo.pal");
    std::copy_n(bytes.begin(), 768, p.begin());
    return p;
  }();
  std::size_t peak = 0;
  for (std::size_t i = 0; i < watcher.samples.size(); ++i) {
    if (watcher.samples[i].rgb[0] == palette[15] && watcher.samples[i].rgb[1] == palette[16]) peak = i;
  }
  EXPECT_GT(peak, 60u);
  // About 130 frames of colour-table writes: the blanking, 65 steps in, 64 out.
  EXPECT_GE(pc.clock.Frame(), 129);
}

TEST_F(TitlePicture, TheRestingPictureIsTheFileWithItsPalette) {
  StartConsole(pc, con);
  watcher.grabAtFrame = 90;
  watcher.keyAtFrame = 100;
  ShowTitlePicture(pc, con, "corvo.pal", "corvo.dat");
  const std::string picture = testing::ReadFile("corvo.dat");
  const std::string palette = testing::ReadFile("corvo.pal");
  ASSERT_EQ(watcher.grabbedMemory.size(), 64000u);
  EXPECT_TRUE(std::equal(watcher.grabbedMemory.begin(), watcher.grabbedMemory.end(), picture.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  for (std::size_t i = 0; i < 768; ++i) {
    EXPECT_EQ(watcher.grabbedTable[i], static_cast<std::uint8_t>(palette[i]) & 0x3F) << i;
  }
}

TEST_F(TitlePicture, MissingAndShortFilesAreReportedInTheModeTheyFailIn) {
  struct Case {
    const char* file;
    std::size_t keep;  // bytes kept; SIZE_MAX removes the file
    int code;
    VideoMode mode;
  };
  const std::string picture = testing::ReadFile("corvo.dat");
  const std::string palette = testing::ReadFile("corvo.pal");
  for (const Case& c : {Case{"corvo.pal", SIZE_MAX, 2, VideoMode::Text80},
                        Case{"corvo.dat", SIZE_MAX, 2, VideoMode::Text80},
                        Case{"corvo.pal", 767, 100, VideoMode::Text80},
                        Case{"corvo.dat", 63999, 100, VideoMode::Graphics256}}) {
    testing::WriteFile("corvo.dat", picture);
    testing::WriteFile("corvo.pal", palette);
    if (c.keep == SIZE_MAX) {
      std::filesystem::remove(c.file);
    } else {
      testing::WriteFile(c.file, testing::ReadFile(c.file).substr(0, c.keep));
    }
    FadeWatcher quiet;
    Pc fresh(quiet);
    int code = 0;
    std::string report;
    try {
      RunAppgen(fresh);
    } catch (const ProgramExit& end) {
      code = end.code;
      report = end.message;
    }
    EXPECT_EQ(code, c.code) << c.file << " " << c.keep;
    EXPECT_EQ(report, "Runtime error " + std::to_string(c.code) + " at ShowTitlePicture \"" + c.file + "\".");
    EXPECT_EQ(fresh.adapter.Mode(), c.mode) << c.file << " " << c.keep;
    if (c.mode == VideoMode::Graphics256) {
      for (int component = 0; component < 768; ++component) {
        EXPECT_EQ(fresh.adapter.DacComponent(component / 3, component % 3), 0);
      }
    }
  }
}

}  // namespace
}  // namespace appgen
