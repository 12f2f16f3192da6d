// What a caller on a modem waits for: the door over a simulated serial link (10 bits a
// byte at 33,600, 14,400 and 9,600 bit/s), with a terminal that answers the door's
// questions and one that never does. Each key is pressed once the screen before it is
// complete on the caller's side; reported as min/median/max of 3 runs whose keys come a
// little later each time:
//   title         bytes and time until the title picture is complete
//   menu          the title's key to a complete, usable main menu
//   menu turn     Down at the menu to the moved highlight complete
//   rules page    Enter on the rules to the first page complete, and its bytes
//   exit screen   Esc at the menu to the exit screen complete
//   queued        the most output ever on its way (written, not yet across the link)
//
// Usage: door_modem_bench [RATE...]   (bit/s; 33600 14400 9600 if none given)

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hosts/door/door_port.h"
#include "hosts/door/door_profile.h"
#include "hosts/terminal/session.h"
#include "main/program.h"
#include "pc/pc.h"
#include "scripted_terminal.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

// A caller's terminal at the end of a serial link: what is written crosses at the link's
// rate; the terminal answers a question once the question has crossed (and its answer
// has come back), or never.
class ModemTerminal final : public TerminalPort {
 public:
  enum class Phase : std::uint8_t { Title, Menu, Turn, Back, Rules, Leave, Exit, End };

  ModemTerminal(int bitsPerSecond, bool answers, Nanoseconds keyDelay)
      : nanosPerByte_(10 * kSecond / bitsPerSecond), answers_(answers), keyDelay_(keyDelay) {}

  Nanoseconds Now() override { return now_; }

  PortEvents Wait(Nanoseconds deadline, bool programIdle) override {
    if (programIdle) Settled();
    if (phase_ == Phase::Title && titleShown_ && titleShown_() && now_ - lastWrite_ >= kQuiet &&
        now_ >= linkFree_) {
      // The picture stands complete: the caller presses a key.
      titleBytes = written_;
      titleTime = std::max(linkFree_, Nanoseconds{0});
      Press(" ", now_, Phase::Menu);
    }
    Nanoseconds next = deadline;
    if (!replies_.empty()) next = std::min(next, replies_.front().arrives);
    if (key_) next = std::min(next, key_->due);
    now_ = std::max(now_, next);
    PortEvents events;
    while (!replies_.empty() && replies_.front().arrives <= now_) {
      events.bytes += replies_.front().bytes;
      replies_.pop_front();
    }
    if (key_ && key_->due <= now_) {
      events.bytes += key_->bytes;
      keyTime_ = key_->due;
      keyWritten_ = written_;
      phase_ = key_->then;
      key_.reset();
      awaitingScreen_ = true;
    }
    if (phase_ == Phase::End && !key_ && programIdle) events.closed = true;
    if (now_ > 600 * kSecond) events.closed = true;  // a run that never settles
    return events;
  }

  bool Write(std::string_view bytes) override {
    const Nanoseconds start = std::max(now_, linkFree_);
    if (answers_) {
      for (const auto& [question, answer] : kAnswers) {
        for (std::size_t at = bytes.find(question); at != std::string_view::npos;
             at = bytes.find(question, at + 1)) {
          const Nanoseconds crossed =
              start + static_cast<Nanoseconds>(at + question.size()) * nanosPerByte_;
          replies_.push_back({crossed + kLatency +
                                  static_cast<Nanoseconds>(answer.size()) * nanosPerByte_ +
                                  kLatency,
                              std::string(answer)});
        }
      }
      std::sort(replies_.begin(), replies_.end(),
                [](const Reply& a, const Reply& b) { return a.arrives < b.arrives; });
    }
    written_ += bytes.size();
    linkFree_ = start + static_cast<Nanoseconds>(bytes.size()) * nanosPerByte_;
    lastWrite_ = now_;
    mostQueued = std::max<std::uint64_t>(
        mostQueued, static_cast<std::uint64_t>((linkFree_ - now_) / nanosPerByte_));
    if (phase_ == Phase::Exit && awaitingScreen_ &&
        bytes.find("Black Feather") != std::string_view::npos) {
      // The exit screen's last words have gone: it is complete once they are across.
      Measured(linkFree_);
    }
    return true;
  }

  TerminalSize Size() override { return {80, 25, 0, 0}; }

  // Whether the program has the whole title picture up (its fade-in is over).
  void WhenTitleShown(std::function<bool()> shown) { titleShown_ = std::move(shown); }

  std::uint64_t titleBytes = 0;
  Nanoseconds titleTime = 0;
  std::array<Nanoseconds, 4> latency{};  // menu, turn, rules, exit
  std::uint64_t rulesBytes = 0;  // sent for the rules' first page
  std::uint64_t mostQueued = 0;
  bool complete = false;

 private:
  static constexpr Nanoseconds kLatency = 30 * kMillisecond;  // each way, modems included
  static constexpr Nanoseconds kQuiet = 500 * kMillisecond;
  static constexpr Nanoseconds kReading = 300 * kMillisecond;  // between a screen and the next key
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kAnswers = {{
      {"\x1b[6n", "\x1b[25;80R"},
      {"\x1b[c", "\x1b[?1;2c"},
  }};

  struct Reply {
    Nanoseconds arrives;
    std::string bytes;
  };
  struct Key {
    std::string bytes;
    Nanoseconds due;
    Phase then;
  };

  void Press(std::string bytes, Nanoseconds at, Phase then) {
    key_ = Key{std::move(bytes), at + keyDelay_, then};
  }

  // The program waits for a key with its latest screen sent: that screen is complete once
  // everything written so far is across.
  void Settled() {
    if (!awaitingScreen_ || phase_ == Phase::Exit || phase_ == Phase::End) return;
    Measured(std::max(linkFree_, keyTime_));
  }

  void Measured(Nanoseconds completeAt) {
    awaitingScreen_ = false;
    const Nanoseconds taken = completeAt - keyTime_;
    const Nanoseconds next = completeAt + kReading;
    switch (phase_) {
      case Phase::Menu:
        latency[0] = taken;
        Press("\x1b[B", next, Phase::Turn);
        break;
      case Phase::Turn:
        latency[1] = taken;
        Press("\x1b[A", next, Phase::Back);
        break;
      case Phase::Back:
        Press("\r", next, Phase::Rules);
        break;
      case Phase::Rules:
        latency[2] = taken;
        rulesBytes = written_ - keyWritten_;
        Press("\x1b", next, Phase::Leave);
        break;
      case Phase::Leave:
        Press("\x1b", next, Phase::Exit);
        break;
      case Phase::Exit:
        latency[3] = taken;
        complete = true;
        Press(" ", next, Phase::End);
        break;
      default:
        break;
    }
  }

  Nanoseconds nanosPerByte_;
  bool answers_;
  Nanoseconds keyDelay_;
  Nanoseconds now_ = 0;
  Nanoseconds linkFree_ = 0;
  Nanoseconds lastWrite_ = 0;
  std::uint64_t written_ = 0;
  std::deque<Reply> replies_;
  std::optional<Key> key_;
  Nanoseconds keyTime_ = 0;
  std::uint64_t keyWritten_ = 0;  // bytes written before the key
  bool awaitingScreen_ = false;
  Phase phase_ = Phase::Title;
  std::function<bool()> titleShown_;
};

struct RunFigures {
  double titleKilobytes = 0;
  double titleSeconds = 0;
  std::array<double, 4> seconds{};
  double rulesKilobytes = 0;
  double queuedKilobytes = 0;
  bool complete = false;
};

RunFigures RunOnce(int bitsPerSecond, bool answers, Nanoseconds keyDelay) {
  bench::BenchFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  ModemTerminal terminal(bitsPerSecond, answers, keyDelay);
  // As the door sets itself up for a telnet caller.
  DoorPortSettings settings;
  settings.fallbackRows = 25;
  DoorPort port(terminal, settings);
  std::ifstream paletteFile("corvo.pal", std::ios::binary);
  const std::vector<std::uint8_t> palette((std::istreambuf_iterator<char>(paletteFile)), {});
  // The drop file gives the link's rate, as a BBS does.
  TerminalProfile profile = DoorProfile(OutputEncoding::Cp437, false);
  profile.assumedRate = static_cast<std::uint64_t>(bitsPerSecond) / 10;
  RunTerminalSession(port, profile, RunAppgen, [&](TerminalHost*, Pc* pc) {
    if (!pc) {
      terminal.WhenTitleShown({});
      return;
    }
    terminal.WhenTitleShown([pc, &palette] {
      const auto dac = pc->adapter.DacTable();
      return pc->adapter.IsGraphicsMode() && palette.size() >= dac.size() &&
             std::equal(dac.begin(), dac.end(), palette.begin());
    });
  });
  fs::current_path(previous);
  RunFigures figures;
  const auto seconds = [](Nanoseconds t) {
    return static_cast<double>(t) / static_cast<double>(kSecond);
  };
  figures.titleKilobytes = static_cast<double>(terminal.titleBytes) / 1000.0;
  figures.titleSeconds = seconds(terminal.titleTime);
  for (std::size_t k = 0; k < 4; ++k) figures.seconds[k] = seconds(terminal.latency[k]);
  figures.rulesKilobytes = static_cast<double>(terminal.rulesBytes) / 1000.0;
  figures.queuedKilobytes = static_cast<double>(terminal.mostQueued) / 1000.0;
  figures.complete = terminal.complete;
  return figures;
}

void Report(const char* name, std::vector<double> values, const char* unit) {
  std::sort(values.begin(), values.end());
  std::printf("    %-38s %8.3f %8.3f %8.3f %s\n", name, values.front(), values[values.size() / 2],
              values.back(), unit);
}

}  // namespace
}  // namespace appgen

int main(int argc, char** argv) {
  using namespace appgen;
  constexpr int kRuns = 3;
  std::vector<int> rates;
  for (int i = 1; i < argc; ++i) rates.push_back(std::atoi(argv[i]));
  if (rates.empty()) rates = {33600, 14400, 9600};
  for (const int rate : rates) {
    if (rate < 300) {
      std::fprintf(stderr, "door_modem_bench: %d is not a link rate in bit/s\n", rate);
      return 2;
    }
    for (const bool answers : {true, false}) {
      std::vector<RunFigures> runs;
      for (int r = 0; r < kRuns; ++r) runs.push_back(RunOnce(rate, answers, r * 40 * kMillisecond));
      std::printf("%d bit/s, a terminal that %s:%*s min   median      max\n", rate,
                  answers ? "answers" : "never answers", answers ? 18 : 12, "");
      const auto column = [&](auto field) {
        std::vector<double> values;
        for (const RunFigures& f : runs) values.push_back(field(f));
        return values;
      };
      Report("title picture complete", column([](const RunFigures& f) { return f.titleSeconds; }),
             "s");
      Report("title picture", column([](const RunFigures& f) { return f.titleKilobytes; }), "kB");
      Report("title key to a usable menu", column([](const RunFigures& f) { return f.seconds[0]; }),
             "s");
      Report("Down at the menu to the highlight",
             column([](const RunFigures& f) { return f.seconds[1]; }), "s");
      Report("Enter on the rules to the first page",
             column([](const RunFigures& f) { return f.seconds[2]; }), "s");
      Report("the rules' first page", column([](const RunFigures& f) { return f.rulesKilobytes; }),
             "kB");
      Report("Esc to the exit screen", column([](const RunFigures& f) { return f.seconds[3]; }),
             "s");
      Report("most output queued", column([](const RunFigures& f) { return f.queuedKilobytes; }),
             "kB");
      for (const RunFigures& f : runs) {
        if (!f.complete) std::printf("    (a run did not reach the exit screen)\n");
      }
    }
  }
  return 0;
}
