#pragma once
// The script front-end: runs the program against a key script and writes snapshots,
// in emulated time only (it never sleeps).
//
// One step a line:
//   key NAME...   key presses by name (Esc Enter Up Down ... F1-F10 KP2 KP8 Ctrl+M
//                 Ctrl+Break, a letter or digit)
//   text TEXT     types the rest of the line (UTF-8, as code page 437)
//   wait MS       lets MS milliseconds of emulated time pass
//   snap FILE     writes a snapshot: .txt characters, .bin raw cells, .png picture
// Keys are typed as the buffer has room; a key or snap step waits until the program has
// taken the keys typed before it, while a wait starts at once.
// A line starting with # is a comment, as is the rest of a key, wait or snap line
// from a # after a blank; a text line is typed whole.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/host.h"
#include "pc/keyboard.h"

namespace appgen {

struct ScriptKey {
  KeyPress key;
  bool ctrlBreak = false;
};

struct ScriptStep {
  enum class Kind : std::uint8_t { Keys, Wait, Snap };
  Kind kind = Kind::Keys;
  int line = 0;
  std::vector<ScriptKey> keys;   // Keys: `key` and `text` steps
  Nanoseconds wait = 0;          // Wait
  std::filesystem::path file;    // Snap
};

struct Script {
  std::vector<ScriptStep> steps;
};

// A script that cannot be run; what() names the line.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest key script read: far beyond any real one, small enough to hold.
inline constexpr std::size_t kScriptSizeLimit = std::size_t{16} << 20;

// Messages quote the script with its control characters escaped.
Script ParseScript(std::string_view text, std::string_view scriptName);
// Reads a key script from a file or a pipe; a folder, an unreadable file or one longer
// than kScriptSizeLimit is a ScriptError.
Script LoadScript(const std::filesystem::path& path);

// Exit code of a run whose script ran out while the program waits for a key.
inline constexpr int kScriptExhausted = 124;
// Exit code when a snapshot cannot be written.
inline constexpr int kSnapshotFailed = 125;

class ScriptHost final : public Host {
 public:
  explicit ScriptHost(Script script, ApplicationSink saved = {})
      : script_(std::move(script)), saved_(std::move(saved)) {}

  void Sync(Pc& pc) override;
  void KeyboardEmpty(Pc& pc, bool blocking) override;
  void ApplicationSaved(const SavedApplication& application) override {
    if (saved_) saved_(application);
  }

 private:
  void RunDueSteps(Pc& pc);
  bool Exhausted() const { return typing_.empty() && next_ >= script_.steps.size(); }

  Script script_;
  ApplicationSink saved_;
  std::size_t next_ = 0;
  Nanoseconds due_ = 0;
  std::deque<ScriptKey> typing_;  // keys of the current step not yet in the buffer
};

// Runs `program` under a script and returns its exit code; each application saved goes
// to `saved`.
int RunScripted(const Script& script, const Program& program, const ApplicationSink& saved = {});

}  // namespace appgen
