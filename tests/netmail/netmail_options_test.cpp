// The netmail options on the command line, and the mistakes refused there.

#include <gtest/gtest.h>

#include "hosts/options.h"

namespace appgen {
namespace {

TEST(NetmailOptions, AreReadWithTheirValues) {
  std::string problem;
  const auto options =
      ParseOptions({"--netmail", "ftn/netmail", "--coordinator", "1:2/1", "--coordinator-name",
                    "The Boss", "--from", "1:2/3.4", "--attach"},
                   problem);
  ASSERT_TRUE(options) << problem;
  EXPECT_EQ(options->netmail.netmailFolder, "ftn/netmail");
  // An address without a point is read with point 0.
  EXPECT_EQ(options->netmail.coordinator, (FtnAddress{1, 2, 1, 0, ""}));
  EXPECT_EQ(options->netmail.coordinatorName, "The Boss");
  EXPECT_EQ(options->netmail.from, (FtnAddress{1, 2, 3, 4, ""}));
  EXPECT_TRUE(options->netmail.attach);
  // --outbound fills outboundFolder, which is a separate field from the netmail folder.
  const auto outbound = ParseOptions({"--door", "d", "--outbound", "/o"}, problem);
  ASSERT_TRUE(outbound) << problem;
  EXPECT_EQ(outbound->netmail.outboundFolder, "/o");
  // With no options at all, nothing about netmail is wanted.
  EXPECT_FALSE(ParseOptions({}, problem)->netmail.Wanted());
}

TEST(NetmailOptions, MistakesAreRefusedInOneSentence) {
  // Each entry pairs the arguments with one fragment of the refusal sentence. It is matched with
  // find, so only that fragment has to appear in the sentence.
  const std::pair<std::vector<std::string>, const char*> mistakes[] = {
      {{"--netmail"}, "'--netmail' needs a folder name"},
      {{"--outbound", ""}, "'--outbound' needs a folder name"},
      {{"--netmail", "n", "--coordinator", "1:2"},
       "'--coordinator' needs an address zone:net/node[.point], e.g. 1:2/3, and '1:2' is not one: "
       "no '/' after the net"},
      {{"--netmail", "n", "--from", "1:2/3\x1b"},
       "and '1:2/3\\x1b' is not one: the node is not a number"},
      {{"--netmail", "n", "--from"}, "'--from' needs an address"},
      {{"--netmail", "n", "--coordinator-name", std::string(40, 'x')},
       "'--coordinator-name': a name has at most 35"},
      {{"--coordinator", "1:2/1"}, "go with --netmail or --outbound"},
      {{"--attach"}, "go with --netmail or --outbound"},
      {{"--netmail", "a", "--outbound", "b"}, "--netmail and --outbound cannot be combined"},
  };
  for (const auto& [args, says] : mistakes) {
    std::string problem;
    // The last argument is printed so that a failing entry can be identified.
    EXPECT_FALSE(ParseOptions(args, problem)) << args.back();
    EXPECT_NE(problem.find(says), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace appgen
