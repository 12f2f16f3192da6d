// Every test binary's main: GoogleTest's, with SIGPIPE caught. A test that writes to a
// child that has ended (a door the caller hung up on, a receiver that answered before
// reading the body) then gets EPIPE and can say so, instead of dying of the signal at
// random under load. Caught rather than ignored: a caught signal is back to its default in
// a program the test starts (exec resets it; an ignored one would stay ignored), so the
// programs under test run as they would anywhere.

#include <gtest/gtest.h>

#include <signal.h>

namespace {

extern "C" void OnBrokenPipe(int) {}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction brokenPipe {};
  brokenPipe.sa_handler = OnBrokenPipe;
  sigemptyset(&brokenPipe.sa_mask);
  brokenPipe.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &brokenPipe, nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
