// The text view's descriptions of the program's screens, the program run whole on a PC:
// the menu in the order it first showed, the rules learnt by one walk through them and
// told a page at a time wherever the program's window stands, a question with what was
// typed of it, the closing message, and the exit screen's texts.

#include "hosts/web/text_view.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "main/program.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"
#include "testing/testing.h"

namespace appgen {
namespace {

// At each wait the view is asked first; then the next step looks at the latest
// description and gives the keys to type.
class TextViewHost final : public Host {
 public:
  using Step = std::function<std::vector<KeyPress>(const std::string& described)>;
  explicit TextViewHost(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}

  void Sync(Pc&) override {}
  void KeyboardEmpty(Pc& pc, bool blocking) override {
    if (blocking) {
      if (const auto key = view.Explore(pc.adapter)) {
        pc.keyboard.Press(*key);
        ++explored;
        return;
      }
    }
    if (std::string now = view.Describe(pc.adapter, !blocking); !now.empty()) described.push_back(now);
    if (typed_.empty() && !steps_.empty() && (blocking || described.back().find("\"running\":\"\"") ==
                                                              std::string::npos)) {
      for (const KeyPress key : steps_.front()(described.back())) typed_.push_back(key);
      steps_.pop_front();
    }
    if (!typed_.empty()) {
      pc.keyboard.Press(typed_.front());
      typed_.pop_front();
    } else if (blocking) {
      pc.Elapse(kFramePeriod);
    }
  }

  TextView view;
  std::vector<std::string> described;
  int explored = 0;

 private:
  std::deque<Step> steps_;
  std::deque<KeyPress> typed_;
};

std::vector<KeyPress> Keys(KeyPress key, int count = 1) {
  return std::vector<KeyPress>(static_cast<std::size_t>(count), key);
}

std::vector<KeyPress> Typed(std::string_view text) {
  std::vector<KeyPress> keys;
  for (const char c : text) keys.push_back(KeyForCharacter(static_cast<std::uint8_t>(c)));
  return keys;
}

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST(TextView, TheWholeRoadDescribedScreenByScreen) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  testing::InFolder here(folder.path());
  using D = const std::string&;
  std::vector<TextViewHost::Step> steps = {
      [](D) { return Keys(keys::kEnter); },  // the title picture
      [](D d) {
        EXPECT_HAS(d, "{\"screen\":\"menu\",\"heading\":[\"the bulletin board mail network\","
                      "\"Application Generator\"],\"items\":[\"Fill Out Application\","
                      "\"View Rules and Regulations\",\"View Message Bases\"],\"selected\":1}");
        return Keys(keys::kDown);
      },
      [](D d) {
        EXPECT_HAS(d, "\"selected\":2}");
        return Keys(keys::kUp);
      },
      [](D d) {
        EXPECT_HAS(d, "\"selected\":1}");
        return Keys(keys::kEnter);
      },
      [](D d) {
        // 269 lines in pages of 29; the rules drawn across it and its spaced-out title told.
        EXPECT_HAS(d, "{\"screen\":\"document\",\"title\":\"Rules and Regulations\",\"page\":1,\"pages\":10,"
                      "\"top\":0,\"first\":0,\"total\":269,\"pageLines\":29,\"lines\":[{\"text\":\"\",\"indent\":0,"
                      "\"kind\":\"text\"},{\"text\":\"\xE2\x95\x90\xE2\x95\x90");
        EXPECT_HAS(d, "\"indent\":8,\"kind\":\"rule\"},{\"text\":\"CORVONET\",\"indent\":31,\"kind\":\"spaced\"},"
                      "{\"text\":\"Policy, Rules and Regulations\",\"indent\":24,\"kind\":\"text\"}");
        return Keys(keys::kDown, 29);
      },
      [](D d) {
        EXPECT_HAS(d, "\"page\":2,\"pages\":10,\"top\":29,\"first\":29,");
        return Keys(keys::kDown, 3);
      },
      [](D d) {
        // Moved by lines in the picture: the page the window's top is in.
        EXPECT_HAS(d, "\"page\":2,\"pages\":10,\"top\":32,\"first\":32,");
        return Keys(keys::kEnd);
      },
      [](D d) {
        EXPECT_HAS(d, "\"page\":10,\"pages\":10,\"top\":240,\"first\":261,");
        EXPECT_EQ(std::count(d.begin(), d.end(), '{'), 1 + 8) << d;
        return Keys(keys::kHome);
      },
      [](D d) {
        EXPECT_HAS(d, "\"page\":1,\"pages\":10,\"top\":0,");
        return Keys(keys::kEsc);
      },
      [](D d) {
        EXPECT_HAS(d, "\"selected\":1}");
        return Keys(keys::kUp);
      },
      [](D) { return Keys(keys::kEnter); },
      [](D d) {
        EXPECT_HAS(d, "{\"screen\":\"question\",\"number\":1,\"count\":20,\"label\":\"Handle\",\"typed\":\"\"}");
        return Typed("Jos\x82");
      },
      [](D d) {
        EXPECT_HAS(d, "\"number\":1,\"count\":20,\"label\":\"Handle\",\"typed\":\"Jos\xC3\xA9\"}");
        return Keys(keys::kEnter);
      },
  };
  for (int k = 2; k <= 20; ++k) {
    steps.push_back([k](D d) {
      EXPECT_HAS(d, "\"number\":" + std::to_string(k) + ",");
      std::vector<KeyPress> keys = Typed(k == 13 ? "123-456-7890" : "x");
      keys.push_back(keys::kEnter);
      return keys;
    });
  }
  steps.push_back([](D d) {
    EXPECT_EQ(d, "{\"screen\":\"saved\",\"message\":\"Your Appication is being saved as '456-7890.123'.\"}");
    return Keys(keys::kEnter);
  });
  steps.push_back([](D) { return Keys(keys::kEsc); });
  steps.push_back([](D d) {
    EXPECT_HAS(d, "{\"screen\":\"exit\",\"notes\":[\"               Call The Following Boards For More Info:\",");
    EXPECT_HAS(d, "\"running\":\"Thank you for applying to CorvoNet, the mail network of bulletin board systems!");
    EXPECT_HAS(d, "See you on the wire!\"}");
    return Keys(keys::kEnter);
  });
  TextViewHost host(steps);
  Pc pc(host);
  EXPECT_EQ(RunAppgen(pc), 0);
  EXPECT_EQ(host.explored, 1 + (269 - 29) + 1 + 1) << "top, a line at a time to the end and back, once";
  EXPECT_EQ(host.described.front(), "{\"screen\":\"picture\"}");
  // Each description differs from the one before: nothing is told twice.
  for (std::size_t k = 1; k < host.described.size(); ++k) EXPECT_NE(host.described[k], host.described[k - 1]);
  EXPECT_TRUE(std::filesystem::exists(folder / "456-7890.123"));
}

// The exit screen left running for many turns of its text: the running text is told once
// and stays the same (what the view keeps of it is cut by whole turns).
TEST(TextView, TheRunningTextIsToldOnceHoweverLongItRuns) {
  testing::TempFolder folder;
  testing::CopyDataFiles(folder.path());
  testing::InFolder here(folder.path());
  using D = const std::string&;
  const auto atMenu = [](D d) {
    return d.find("\"screen\":\"menu\"") != std::string::npos ? Keys(keys::kEsc) : std::vector<KeyPress>{};
  };
  std::vector<TextViewHost::Step> steps = {[](D) { return Keys(keys::kEnter); }, atMenu, atMenu, atMenu};
  // A step at each test for a key once the running text is whole: five turns of it.
  for (int k = 0; k < 1500; ++k) steps.push_back([](D) { return std::vector<KeyPress>{}; });
  steps.push_back([](D) { return Keys(keys::kEnter); });
  TextViewHost host(steps);
  Pc pc(host);
  EXPECT_EQ(RunAppgen(pc), 0);
  const auto told = std::count_if(host.described.begin(), host.described.end(), [](D d) {
    return d.starts_with("{\"screen\":\"exit\"") && d.find("\"running\":\"\"") == std::string::npos;
  });
  EXPECT_EQ(told, 1);
  EXPECT_HAS(host.described.back(), "\"running\":\"Thank you for applying to CorvoNet");
}

}  // namespace
}  // namespace appgen
