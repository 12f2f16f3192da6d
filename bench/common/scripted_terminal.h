#pragma once
// The stand-in terminal of the in-process benchmarks: keys typed from a list in emulated
// time, everything sent counted, marks that note the count when the program next waits
// for a key with the screen up to date; answers as SyncTERM where asked to.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_port.h"

namespace appgen::bench {

class ScriptedTerminal final : public TerminalPort {
 public:
  ScriptedTerminal(int columns, int rows) : size_{columns, rows, 0, 0} {}

  // Keys sent `delay` after the previous step.
  void Type(std::string keys, Nanoseconds delay = 0) { steps_.push_back({std::move(keys), delay, {}}); }
  void Mark(std::string name) { steps_.push_back({{}, 0, std::move(name)}); }
  // Answers as SyncTERM with these features (its device attributes, its feature list,
  // its first free font slot); no answers at all when empty.
  void ActAsSyncterm(std::string features) { features_ = std::move(features); }

  Nanoseconds Now() override { return now_; }
  PortEvents Wait(Nanoseconds deadline, bool programIdle) override;
  bool Write(std::string_view written) override;
  TerminalSize Size() override { return size_; }

  std::uint64_t bytes = 0;
  std::uint64_t pictures = 0;        // sixel images sent
  std::uint64_t paletteColours = 0;  // palette colours set
  std::map<std::string, std::uint64_t> marks;

 private:
  struct Step {
    std::string bytes;
    Nanoseconds delay;
    std::string mark;
  };
  void Answer(std::string_view written);

  TerminalSize size_;
  std::deque<Step> steps_;
  Nanoseconds now_ = 0;
  Nanoseconds last_ = 0;
  std::string features_;
  std::string answers_;
  int fontsLoaded_ = 0;
};

// A temporary folder holding the program's data files (and a DOOR32.SYS for a door),
// removed with everything in it at the end.
class BenchFolder {
 public:
  explicit BenchFolder(bool withDropFile = false);
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace appgen::bench
