// A short run of the load test: a few door sessions at once over TCP loopback (callers
// who complete the form, two of one number, one who hangs up in it, two who never read),
// each ended by its rule, every application on disk and named by its own log line.
// bench/door's door_load_bench runs 32.

#include <gtest/gtest.h>

#include "door_load.h"
#include "testing/testing.h"

namespace appgen {
namespace {

TEST(DoorLoad, SessionsAtOnceEachEndByTheirRuleAndKeepTheirApplication) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  testing::LoadSettings settings;
  settings.sessions = 8;
  settings.neverReadingSeconds = 8;
  settings.program = testing::AppgenBinary();
  settings.folder = folder.path();
  const testing::LoadFigures figures = testing::RunDoorLoad(settings);
  std::cout << testing::LoadReport(figures);
  EXPECT_EQ(figures.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace appgen
