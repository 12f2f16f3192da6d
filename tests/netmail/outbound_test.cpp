#include "netmail/outbound.h"

#include <gtest/gtest.h>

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
  const Case cases[] = {
      {{1, 2, 1, 0, ""}, "/o/outb/00020001"},
      {{1, 0xABCD, 0x1234, 0, ""}, "/o/outb/abcd1234"},
      {{93, 100, 2, 0, ""}, "/o/outb.05d/00640002"},
      {{1, 2, 1, 5, ""}, "/o/outb/00020001.pnt/00000005"},
      {{4095, 65535, 65535, 65535, ""}, "/o/outb.fff/ffffffff.pnt/0000ffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutboundBase("/o/outb", 1, c.to).string(), c.base);
  EXPECT_EQ(OutboundBase("/o/outb/", 1, {2, 1, 1, 0, ""}).string(), "/o/outb.002/00010001");
}

TEST(Outbound, ANewPacketIsTheOutAndALaterOneGoesThroughTheFlowFile) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  const fs::path saved = folder / "456-7890.123";
  const FtnAddress hub{1, 2, 1, 0, ""};
  Placement first = PlaceInOutbound(outb, 1, hub, "packet one", "0000000a.pkt", {}, 1s);
  EXPECT_EQ(first.packet, outb / "00020001.out");
  EXPECT_FALSE(first.inFlow);
  Placement second = PlaceInOutbound(outb, 1, hub, "packet two", "0000000b.pkt", {saved}, 1s);
  EXPECT_EQ(second.packet, outb / "0000000b.pkt");
  EXPECT_TRUE(second.inFlow);
  EXPECT_EQ(testing::ReadFile(outb / "00020001.out"), "packet one");
  EXPECT_EQ(testing::ReadFile(outb / "0000000b.pkt"), "packet two");
  // The packet is deleted once sent; the application is sent and kept.
  EXPECT_EQ(testing::ReadFile(outb / "00020001.flo"),
            "^" + (outb / "0000000b.pkt").string() + "\n" + saved.string() + "\n");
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
  testing::WriteFile(outb / "00020001.bsy", "mailer");
  const auto start = std::chrono::steady_clock::now();
  try {
    PlaceInOutbound(outb, 1, hub, "p", "00000001.pkt", {}, 300ms);
    ADD_FAILURE() << "placed past a held lock";
  } catch (const NetmailError& error) {
    EXPECT_NE(std::string(error.what()).find("00020001.bsy stayed held"), std::string::npos)
        << error.what();
  }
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
  EXPECT_FALSE(fs::exists(outb / "00020001.bsy"));
}

TEST(Outbound, ProcessesPlacingAtOnceTakeTurnsByTheBusyLock) {
  testing::TempFolder folder;
  const fs::path outb = folder / "outb";
  fs::create_directory(outb);
  constexpr int kProcesses = 6;
  testing::InProcesses(kProcesses, [&](int k) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", k);
    PlaceInOutbound(outb, 1, {1, 2, 1, 0, ""}, "packet " + std::to_string(k), name, {}, 20s);
  });
  // One packet became the .out; every other one is whole beside it, listed once.
  std::set<std::string> packets{testing::ReadFile(outb / "00020001.out")};
  const std::string flow = testing::ReadFile(outb / "00020001.flo");
  int listed = 0;
  for (std::size_t at = 0; at < flow.size(); ++listed) {
    const std::size_t end = flow.find('\n', at);
    ASSERT_EQ(flow[at], '^') << flow;
    packets.insert(testing::ReadFile(flow.substr(at + 1, end - at - 1)));
    at = end + 1;
  }
  EXPECT_EQ(listed, kProcesses - 1);
  EXPECT_EQ(packets.size(), static_cast<std::size_t>(kProcesses));
  EXPECT_FALSE(fs::exists(outb / "00020001.bsy"));
}

}  // namespace
}  // namespace appgen
