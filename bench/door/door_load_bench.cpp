// The door on a busy hub: many sessions at once over TCP loopback (see
// tests/door/door_load.h), with each session's peak memory and CPU time and the wall time
// of the whole run. Exits 1 when a session broke its rule or lost its application.
//
// Usage: door_load_bench [SESSIONS [SECONDS]]   (32 sessions; callers who never read have
//                                               20 seconds left)

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "door_load.h"
#include "testing/testing.h"

int main(int argc, char** argv) {
  using namespace appgen;
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  testing::LoadSettings settings;
  settings.sessions = argc > 1 ? std::atoi(argv[1]) : 32;
  settings.neverReadingSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
  settings.program = APPGEN_BINARY_PATH;
  settings.folder = folder.path();
  const testing::LoadFigures figures = testing::RunDoorLoad(settings);
  std::cout << testing::LoadReport(figures);
  return figures.faults.empty() ? 0 : 1;
}
