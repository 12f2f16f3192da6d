#pragma once
// The coordinator's folder for the records tests: a saved folder, a netmail folder, a
// small nodelist and the settings naming them; applications saved as the program names
// them, and the inbox run in-process.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "applications.h"

namespace appgen::inbox {

inline constexpr const char* kNodelist =
    ";A test nodelist\r\n"
    "Zone,93,CorvoNet,Somewhere,Munin,-Unpublished-,300\r\n"
    "Host,100,Net_100,Chicago_IL,Munin,1-312-555-0001,9600\r\n"
    ",1,Hub,Chicago_IL,Munin,1-312-555-0002,9600\r\n"
    ",5,Five,Chicago_IL,Someone,1-312-555-0005,9600\r\n";

class Records : public ::testing::Test {
 protected:
  Records() {
    std::filesystem::create_directories(folder / "saved");
    std::filesystem::create_directories(folder / "netmail");
    testing::WriteFile(folder / "nodelist.txt", kNodelist);
    testing::WriteFile(folder / "inbox.cfg",
                       "coordinator 93:100/1\ncoordinator-name Munin\nnetmail netmail\n"
                       "nodelist nodelist.txt\nnet 100\n");
  }
  testing::InboxRun Run(const std::vector<std::string>& arguments) {
    return testing::Inbox(folder.path(), arguments);
  }
  // Saves applicant `k`'s application as the program names it, with these answers
  // changed; an earlier file of the name kept as NAME.~N~ as the program keeps it.
  void Save(int k, const std::map<int, std::string>& changed = {}) {
    auto answers = testing::Applicant(k);
    for (const auto& [question, answer] : changed) answers[question] = answer;
    const std::filesystem::path path = folder / "saved" / ("555-" + std::to_string(1000 + k) + ".312");
    for (int backup = 1; std::filesystem::exists(path); ++backup) {
      const std::filesystem::path kept = path.string() + ".~" + std::to_string(backup) + "~";
      if (!std::filesystem::exists(kept)) std::filesystem::rename(path, kept);
    }
    testing::WriteFile(path, testing::SavedApplication(answers));
  }
  std::size_t Netmails() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "netmail"))
      count += entry.path().extension() == ".msg";
    return count;
  }
  std::string StateOf(std::int64_t id) {
    const auto show = Run({"show", std::to_string(id)});
    const std::size_t at = show.out.find("State: ");
    return at == std::string::npos ? show.errors
                                   : show.out.substr(at + 7, show.out.find('\n', at) - at - 7);
  }
  testing::TempFolder folder;
};

}  // namespace appgen::inbox
