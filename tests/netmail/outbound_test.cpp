/*
 * Tests how a packet for an FTN node lands in the outbound folder. OutboundBase turns a zone, net,
 * node and point into a path. PlaceInOutbound writes the packet under that node's .bsy busy lock.
 * The first packet becomes the node's .out file. Later ones keep their own names and are listed,
 * with any attachments, in the node's .flo file. The lock is waited for up to a bound, or until a
 * callback gives a reason to stop, and removed when it is stale. Each test works in its own
 * temporary folder, and the concurrency tests run several processes at once.
 */
#include "netmail/outbound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "netmail/message.h"
#include "processes.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lists every entry, including those in subfolders, relative to `folder`, so a leftover lock,
// temporary file or extra folder shows up.
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

TEST(Outbound, NodesZonesAndPointsHaveTheirPlaces) {
  struct Case {
    FtnAddress to;
    const char* base;
  };
  // Net and node become four lower-case hex digits each (100, 2 → 00640002). A zone other than the
  // default 1 adds a three-digit hex suffix to the folder (93 → .05d). A point adds <node>.pnt/
  // and eight hex digits of the point (5 → 00000005).
  const Case cases[] = {
      {{1, 2, 1, 0, ""}, "/o/outb/00020001"},
      {{1, 0xABCD, 0x1234, 0, ""}, "/o/outb/abcd1234"},
      {{93, 100, 2, 0, ""}, "/o/outb.05d/00640002"},
      {{1, 2, 1, 5, ""}, "/o/outb/00020001.pnt/00000005"},
      {{4095, 65535, 65535, 65535, ""}, "/o/outb.fff/ffffffff.pnt/0000ffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutboundBase("/o/outb", 1, c.to).string(), c.base);
  // The trailing slash is dropped before the zone suffix is added, so zone 2 gives /o/outb.002
  // rather than /o/outb/.002.
  EXPECT_EQ(OutboundBase("/o/outb/", 1, {2, 1, 1, 0, ""}).string(), "/o/outb.002/00010001");
}

TEST(Outbound, ANewPacketIsTheOutAndALaterOneGoesThroughTheFlowFile) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  const fs::path saved = folder / "456-7890.123";
  const FtnAddress hub{1, 2, 1, 0, ""};
  // The arguments are the outbound folder, the default zone 1, the address, the packet bytes, the
  // packet name, the attachments and the wait for the lock. With no .out yet, the packet becomes
  // 00020001.out and no flow file is written.
  Placement first = PlaceInOutbound(outb, 1, hub, "packet one", "0000000a.pkt", {}, 1s);
  EXPECT_EQ(first.packet, outb / "00020001.out");
  EXPECT_FALSE(first.inFlow);
  // With the .out taken, this packet keeps its own name and is listed in the flow file together
  // with the attachment.
  Placement second = PlaceInOutbound(outb, 1, hub, "packet two", "0000000b.pkt", {saved}, 1s);
  EXPECT_EQ(second.packet, outb / "0000000b.pkt");
  EXPECT_TRUE(second.inFlow);
  EXPECT_EQ(testing::ReadFile(outb / "00020001.out"), "packet one");
  EXPECT_EQ(testing::ReadFile(outb / "0000000b.pkt"), "packet two");
  // The packet and the attached copy are deleted once sent.
  EXPECT_EQ(testing::ReadFile(outb / "00020001.flo"),
            "^" + (outb / "0000000b.pkt").string() + "\n^" + saved.string() + "\n");
  EXPECT_EQ(Tree(folder.path()), (std::set<std::string>{"outb", "outb/00020001.out",
                                                        "outb/00020001.flo", "outb/0000000b.pkt"}))
      << "the busy lock is gone";
}

TEST(Outbound, OtherZonesAndPointsGetTheirFoldersMade) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  PlaceInOutbound(outb, 1, {93, 100, 2, 3, ""}, "p", "00000001.pkt", {}, 1s);
  EXPECT_EQ(testing::ReadFile(folder / "outb.05d/00640002.pnt/00000003.out"), "p");
}

TEST(Outbound, WaitsForAHeldBusyLockAndGivesUpAfterItsBound) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  const FtnAddress hub{1, 2, 1, 0, ""};
  // A lock holding "mailer" has no process id and is fresh, so it counts as live and is waited
  // for.
  testing::WriteFile(outb / "00020001.bsy", "mailer");
  const auto start = std::chrono::steady_clock::now();
  try {
    PlaceInOutbound(outb, 1, hub, "p", "00000001.pkt", {}, 300ms);
    ADD_FAILURE() << "placed past a held lock";
  } catch (const NetmailError& error) {
    EXPECT_NE(std::string(error.what()).find("00020001.bsy stayed held"), std::string::npos)
        << error.what();
  }
  // It gives up only after the whole 300 ms bound has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(testing::ReadFile(outb / "00020001.bsy"), "mailer")
      << "somebody else's lock is left alone";
  EXPECT_FALSE(fs::exists(outb / "00020001.out"));

  // Released while waiting: the packet goes in.
  std::thread release([&] {
    std::this_thread::sleep_for(200ms);
    fs::remove(outb / "00020001.bsy");
  });
  const Placement placed = PlaceInOutbound(outb, 1, hub, "p", "00000001.pkt", {}, 10s);
  release.join();
  EXPECT_EQ(placed.packet, outb / "00020001.out");
  // The lock taken for this placement is removed again afterwards.
  EXPECT_FALSE(fs::exists(outb / "00020001.bsy"));
}

// Busy locks left behind by a crash are taken as binkd and the tossers take them: by
// a process id that no longer runs, or by an age no live lock reaches (a mailer keeps
// touching its own). Any other lock is waited for.
TEST(Outbound, ALockLeftBehindIsRemovedAndALiveOneWaitedFor) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  // A child that exits at once and is reaped leaves a process id that no longer runs.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const auto hoursAgo = [](int hours) { return fs::file_time_type::clock::now() - std::chrono::hours(hours); };
  // Taken together, the cases show the age bound lies between 11 and 13 hours, and that age wins
  // even over a running process. An id counts even among other words, but "12x4", no id at all,
  // and process 1 do not make a lock stale.
  const struct {
    const char* what;
    std::string text;
    int hoursOld;
    bool leftBehind;
  } cases[] = {
      {"a process that has ended", std::to_string(ended) + "\n", 0, true},
      {"its id among other words", " " + std::to_string(ended) + " binkd\n", 0, true},
      {"no id, 13 hours old", "", 13, true},
      {"a running process, 13 hours old", std::to_string(::getpid()), 13, true},
      {"a running process", std::to_string(::getpid()) + "\n", 0, false},
      {"process 1", "1\n", 0, false},
      {"no id", "mailer", 0, false},
      {"an id that is no number", "12x4\n", 0, false},
      {"no id, 11 hours old", "", 11, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(outb / "00020001.out");
    testing::WriteFile(outb / "00020001.bsy", c.text);
    // The age is set after the write, because writing the file resets its time.
    fs::last_write_time(outb / "00020001.bsy", hoursAgo(c.hoursOld));
    bool placed = false;
    try {
      PlaceInOutbound(outb, 1, {1, 2, 1, 0, ""}, "p", "00000001.pkt", {}, 200ms);
      placed = true;
    } catch (const NetmailError& error) {
      EXPECT_NE(std::string(error.what()).find("stayed held"), std::string::npos) << error.what();
    }
    EXPECT_EQ(placed, c.leftBehind);
    EXPECT_EQ(fs::exists(outb / "00020001.out"), c.leftBehind);
    // A stale lock is removed and replaced by the placement's own, which goes again afterwards. A
    // live one is left untouched.
    EXPECT_EQ(fs::exists(outb / "00020001.bsy"), !c.leftBehind) << "ours is gone, theirs kept";
    fs::remove(outb / "00020001.bsy");
  }
  // No renamed or moved-aside lock may remain after the stale ones are taken.
  EXPECT_EQ(Tree(folder.path()), (std::set<std::string>{"outb"})) << "nothing moved aside is left";
}

// The wait for a held lock ends as soon as the caller of the wait says why.
TEST(Outbound, TheWaitForAHeldLockEndsWhenToldWhy) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  // The test process's own id belongs to a running process, so this lock is live and is waited
  // for.
  testing::WriteFile(outb / "00020001.bsy", std::to_string(::getpid()));
  const auto start = std::chrono::steady_clock::now();
  const auto hungUpAfter = start + 250ms;
  try {
    // The callback is asked for a reason while the wait goes on: an empty string keeps waiting,
    // and any other text ends the wait with that text in the error. The 30 s bound means that
    // ending in under 1 s can only come from the callback.
    PlaceInOutbound(outb, 1, {1, 2, 1, 0, ""}, "p", "00000001.pkt", {}, 30s, [&]() -> std::string {
      return std::chrono::steady_clock::now() >= hungUpAfter ? "the caller hung up" : "";
    });
    ADD_FAILURE() << "placed past a held lock";
  } catch (const NetmailError& error) {
    EXPECT_EQ(std::string(error.what()), "the wait for the busy lock " + (outb / "00020001.bsy").string() +
                                             " was given up: the caller hung up");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // Our own lock is never taken over, and nothing is placed.
  EXPECT_EQ(Tree(folder.path()), (std::set<std::string>{"outb", "outb/00020001.bsy"}));
}

// Another program's packet under the name a packet was to take: the next free name,
// never a lost message.
TEST(Outbound, APacketNameTakenGivesTheNextFreeOne) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  // The .out is taken, so the packet goes through the flow file. Its name, 0000000a.pkt, and the
  // next one, 0000000b.pkt, are taken too, so it becomes 0000000c.pkt.
  testing::WriteFile(outb / "00020001.out", "theirs");
  testing::WriteFile(outb / "0000000a.pkt", "theirs too");
  testing::WriteFile(outb / "0000000b.pkt", "and this");
  const Placement placed = PlaceInOutbound(outb, 1, {1, 2, 1, 0, ""}, "ours", "0000000a.pkt", {}, 1s);
  EXPECT_EQ(placed.packet, outb / "0000000c.pkt");
  EXPECT_EQ(testing::ReadFile(outb / "0000000c.pkt"), "ours");
  EXPECT_EQ(testing::ReadFile(outb / "0000000a.pkt"), "theirs too");
  EXPECT_EQ(testing::ReadFile(outb / "00020001.flo"), "^" + (outb / "0000000c.pkt").string() + "\n");
}

// Only a regular file is a flow file, and its open never waits: a FIFO in its place
// cannot hold the node's busy lock.
TEST(Outbound, AFifoInTheFlowFilesPlaceIsRefusedAndTheNodeFreed) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  testing::WriteFile(outb / "00020001.out", "theirs");
  // Opening a FIFO for writing blocks until a reader appears. Running in a child with a 5 s bound
  // makes such a hang a failure instead of a stuck test.
  ASSERT_EQ(::mkfifo((outb / "00020001.flo").c_str(), 0644), 0);
  EXPECT_TRUE(testing::InChildWithin(5s, [&] {
    try {
      PlaceInOutbound(outb, 1, {1, 2, 1, 0, ""}, "ours", "0000000a.pkt", {}, 1s);
    } catch (const NetmailError& error) {
      return std::string(error.what()).ends_with("00020001.flo is not a regular file");
    }
    return false;
  }));
  // The refusal frees the node: no .bsy is left, and the other program's files are untouched.
  EXPECT_EQ(Tree(folder.path()), (std::set<std::string>{"outb", "outb/00020001.out", "outb/00020001.flo"}));
}

TEST(Outbound, ProcessesPlacingAtOnceTakeTurnsByTheBusyLock) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  constexpr int kProcesses = 6;
  // Six processes use the names 00000000.pkt to 00000005.pkt (%08x of their index), so every
  // packet can be told apart by its name and its contents.
  testing::InProcesses(kProcesses, [&](int k) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", k);
    PlaceInOutbound(outb, 1, {1, 2, 1, 0, ""}, "packet " + std::to_string(k), name, {}, 20s);
  });
  // One packet became the .out; every other one is whole beside it, listed once.
  std::set<std::string> packets{testing::ReadFile(outb / "00020001.out")};
  const std::string flow = testing::ReadFile(outb / "00020001.flo");
  int listed = 0;
  // Each line is '^' followed by a packet path. Reading each listed file back shows that it is
  // whole.
  for (std::size_t at = 0; at < flow.size(); ++listed) {
    const std::size_t end = flow.find('\n', at);
    ASSERT_EQ(flow[at], '^') << flow;
    packets.insert(testing::ReadFile(flow.substr(at + 1, end - at - 1)));
    at = end + 1;
  }
  // Five packets are listed and one is the .out, giving six distinct contents: none lost, none
  // listed twice.
  EXPECT_EQ(listed, kProcesses - 1);
  EXPECT_EQ(packets.size(), static_cast<std::size_t>(kProcesses));
  EXPECT_FALSE(fs::exists(outb / "00020001.bsy"));
}

}  // namespace
}  // namespace appgen
