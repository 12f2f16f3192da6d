#include "hosts/door/door_profile.h"

namespace appgen {

namespace {

// Over a network a lone Esc waits longer for the rest of a sequence.
constexpr Nanoseconds kDoorEscapeDelay = 200 * kMillisecond;

}  // namespace

TerminalProfile DoorProfile(OutputEncoding encoding, bool probeSize) {
  TerminalProfile profile;
  profile.colours = ColourMode::AnsiBbs;
  profile.encoding = encoding;
  profile.escapeDelay = kDoorEscapeDelay;
  // One round of questions, a second at most: what the terminal is (CTerm's answer is
  // kept), and its size where it is asked for.
  profile.probe = ProbeQueries::Door;
  profile.probeSize = probeSize;
  // SyncTERM's fonts, palette and pictures where it says it has them.
  profile.ctermExtras = true;
  return profile;
}

}  // namespace appgen
