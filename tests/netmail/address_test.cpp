/*
 * Checks that ParseFtnAddress reads text of the form zone:net/node, with an optional .point and
 * @domain, into an address, and that FormatFtnAddress writes it back. Bad text is refused, and a
 * reason is put into the problem string it is given. Each test walks a table of cases and streams
 * the failing text.
 */
#include "netmail/address.h"

#include <gtest/gtest.h>

namespace appgen {
namespace {

// A point of 0 is dropped when formatted, so "1:2/3.0" comes back as "1:2/3", while a node of 0 is
// kept; every number may be as high as 65535.
TEST(FtnAddress, ParsesEveryFormAndFormatsItBack) {
  struct Case {
    const char* text;
    // Braced in the order zone, net, node, point and domain, as the cases below fill it.
    FtnAddress address;
    const char* formatted;
  };
  const Case cases[] = {
      {"1:2/3", {1, 2, 3, 0, ""}, "1:2/3"},
      {"93:100/2", {93, 100, 2, 0, ""}, "93:100/2"},
      {"1:2/3.4", {1, 2, 3, 4, ""}, "1:2/3.4"},
      {"1:2/3.0", {1, 2, 3, 0, ""}, "1:2/3"},
      {"1:2/0", {1, 2, 0, 0, ""}, "1:2/0"},
      {"1:2/3@fidonet", {1, 2, 3, 0, "fidonet"}, "1:2/3@fidonet"},
      {"93:120/7.3@corvo-net", {93, 120, 7, 3, "corvo-net"}, "93:120/7.3@corvo-net"},
      {"65535:65535/65535.65535", {65535, 65535, 65535, 65535, ""}, "65535:65535/65535.65535"},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto address = ParseFtnAddress(c.text, problem);
    // ASSERT stops the case before an empty result would be dereferenced.
    ASSERT_TRUE(address) << c.text << ": " << problem;
    EXPECT_EQ(*address, c.address) << c.text;
    EXPECT_EQ(FormatFtnAddress(*address), c.formatted);
  }
}

TEST(FtnAddress, RefusesBadFormsSayingWhy) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // The zone must be at least 1, while node 0 is accepted. Spaces, signs and a second point fail
  // as "not a number", and a domain must be 1 to 31 characters; "corvo-net" in the other test
  // shows a hyphen is allowed.
  const Case cases[] = {
      {"", "zone:net/node"},
      {"1:2", "no '/' after the net"},
      {"1/2", "no ':' after the zone"},
      {"2/3", "no ':' after the zone"},
      {":2/3", "the zone is missing"},
      {"1:/3", "the net is missing"},
      {"1:2/", "the node is missing"},
      {"1:2/3.", "the point is missing"},
      {"0:2/3", "the zone must be 1 or more"},
      {"65536:2/3", "the zone is over 65535"},
      {"1:65536/3", "the net is over 65535"},
      {"1:2/99999999999", "the node is over 65535"},
      {"1:2/3.70000", "the point is over 65535"},
      {"1:-2/3", "the net is not a number"},
      {"1:+2/3", "the net is not a number"},
      {"1:2/3x", "the node is not a number"},
      {"1:2/3.4.5", "the point is not a number"},
      {" 1:2/3", "the zone is not a number"},
      {"1:2/3 ", "the node is not a number"},
      {"1:2/3@", "1 to 31 characters"},
      {"1:2/3@fido net", "only letters"},
      {"1:2/3@a@b", "only letters"},
      {"1:2/3@abcdefghijklmnopqrstuvwxyz012345", "1 to 31 characters"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(ParseFtnAddress(c.text, problem)) << c.text;
    // Matched with find, so each case holds only part of the message.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << " gave: " << problem;
  }
}

}  // namespace
}  // namespace appgen
