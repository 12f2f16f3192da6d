/*
 * Turns a key script's lines into steps and runs them against the emulated PC as it asks for keys.
 * ParseScript checks each line and throws a ScriptError naming the line; LoadScript reads the file
 * with a size bound first. ScriptHost keeps three pieces of state between calls: next_ indexes the
 * next step, due_ is when a wait ends, and typing_ holds the current step's keys not yet in the
 * buffer. Sync and KeyboardEmpty both advance through RunDueSteps, and KeyboardEmpty also lets
 * emulated time run while the program blocks. RunScripted wires the host to a Pc and turns a
 * ProgramExit into an exit code.
 */
#include "hosts/script/script.h"

#include <array>
#include <charconv>
#include <fstream>
#include <iostream>

#include "hosts/options.h"
#include "pc/cp437.h"
#include "pc/keyboard_layout.h"
#include "pc/pc.h"
#include "pc/program_exit.h"
#include "snapshot/snapshot.h"

namespace appgen {

namespace {

// Strips blanks and tabs at both ends, and a carriage return at the end only.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Drops a trailing comment: a # at the start or after a blank.
std::string_view StripComment(std::string_view s) {
  // "a#b" keeps its # because it follows a letter, while "wait 5 #x" is cut before the #.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  }
  return s;
}

// Splits on blanks and tabs; runs of them yield no empty words.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// A snapshot goes into the folder the program runs in or below it.
bool StaysInFolder(const std::filesystem::path& path) {
  // An empty path, an absolute one, or one with a root name such as a Windows drive letter is
  // refused.
  if (path.empty() || path.is_absolute() || path.has_root_name()) return false;
  for (const auto& part : path) {
    // Any ".." component is refused, even in "a/../b", which would stay inside.
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Script ParseScript(std::string_view text, std::string_view scriptName) {
  Script script;
  int lineNumber = 0;
  std::size_t at = 0;
  // The <= reads a last line that has no newline; a text ending in "\n" yields a final empty line,
  // which is skipped.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    const auto fail = [&](const std::string& why) {
      throw ScriptError(Printable(scriptName) + ":" + std::to_string(lineNumber) + ": " + why);
    };
    // The carriage return is removed before anything else because a text line is taken untrimmed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;

    const std::size_t verbEnd = std::min(trimmed.find_first_of(" \t"), trimmed.size());
    const std::string_view verb = trimmed.substr(0, verbEnd);
    ScriptStep step;
    step.line = lineNumber;
    if (verb == "text") {
      // The rest of the line after one blank, typed as it stands.
      std::string_view typed = line.substr(line.find("text") + 4);
      if (!typed.empty()) typed.remove_prefix(1);
      std::size_t pos = 0;
      while (pos < typed.size()) {
        const char32_t c = NextUtf8(typed, pos);
        const auto code = UnicodeToCp437(c);
        // Each decoded character must have a code page 437 equivalent, or the whole script fails
        // at this line.
        if (!code) {
          std::string shown;
          AppendUtf8(shown, c);
          fail("'" + Printable(shown) + "' has no key on a PC (code page 437)");
        }
        step.keys.push_back(ScriptKey{KeyForCharacter(*code), false});
      }
      script.steps.push_back(std::move(step));
      continue;
    }
    const auto args = Words(StripComment(trimmed.substr(verbEnd)));
    if (verb == "key") {
      if (args.empty()) fail("'key' needs at least one key name");
      for (std::string_view name : args) {
        // Ctrl+Break is checked before the key names and travels as a flag rather than as a key.
        if (IsCtrlBreakName(name)) {
          step.keys.push_back(ScriptKey{{}, true});
        } else if (const auto key = KeyByName(name)) {
          step.keys.push_back(ScriptKey{*key, false});
        } else {
          fail("unknown key name '" + Printable(name) + "'");
        }
      }
    } else if (verb == "wait") {
      long long ms = -1;
      if (args.size() == 1) {
        // ms stays -1 unless there is exactly one word and all of it parses as a decimal number,
        // so "5ms", no argument, or "1 2" all fail.
        const auto [ptr, ec] = std::from_chars(args[0].data(), args[0].data() + args[0].size(), ms);
        if (ec != std::errc() || ptr != args[0].data() + args[0].size()) ms = -1;
      }
      // The upper bound, 86400000 ms, is 24 hours.
      if (ms < 0 || ms > 86'400'000) fail("'wait' takes milliseconds, a whole number from 0 to 86400000");
      step.kind = ScriptStep::Kind::Wait;
      step.wait = ms * kMillisecond;
    } else if (verb == "snap") {
      if (args.size() != 1) fail("'snap' takes one file name");
      step.kind = ScriptStep::Kind::Snap;
      const std::string shown = Printable(args[0]);
      // A NUL would end the name the system sees before the extension checked here.
      if (shown != args[0]) fail("snapshot '" + shown + "' must not hold control characters");
      step.file = std::filesystem::path(std::string(args[0]));
      const std::string extension = step.file.extension().string();
      // The comparison is case-sensitive, so "shot.PNG" is refused.
      if (extension != ".txt" && extension != ".bin" && extension != ".png") {
        fail("snapshot '" + shown + "' must end in .txt, .bin or .png");
      }
      if (!StaysInFolder(step.file)) fail("snapshot '" + shown + "' must stay inside this folder");
    } else {
      fail("unknown step '" + Printable(verb) + "' (steps are key, text, wait, snap)");
    }
    script.steps.push_back(std::move(step));
  }
  return script;
}

Script LoadScript(const std::filesystem::path& path) {
  const std::string shown = Printable(path.string());
  std::error_code error;
  // The error_code form keeps a missing path from throwing here; opening the stream then fails
  // instead.
  if (std::filesystem::is_directory(path, error)) {
    throw ScriptError("cannot read key script " + shown + ": it is a folder");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScriptError("cannot read key script " + shown);
  // Read in pieces up to the limit: the script may come through a pipe, or be endless.
  std::string content;
  std::array<char, 65536> piece{};
  // The last, partial read fails but still sets gcount, so its bytes are appended before the loop
  // ends on a gcount of 0.
  while (in.read(piece.data(), piece.size()) || in.gcount() > 0) {
    content.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    // The size is checked after each piece, so up to one piece beyond the limit is read before the
    // error; the message shows 16 << 20 >> 20 = 16.
    if (content.size() > kScriptSizeLimit) {
      throw ScriptError("key script " + shown + " is longer than " +
                        std::to_string(kScriptSizeLimit >> 20) + " MiB");
    }
  }
  // A plain end of file only sets eof, so bad marks a real read error.
  if (in.bad()) throw ScriptError("cannot read key script " + shown);
  return ParseScript(content, path.string());
}

void ScriptHost::RunDueSteps(Pc& pc) {
  for (;;) {
    // Pending keys of a step are typed before anything else, and the function returns even when
    // some are still waiting for room.
    if (!typing_.empty()) {
      // A typist waits while the buffer is full.
      while (!typing_.empty() && (typing_.front().ctrlBreak || pc.keyboard.HasRoom())) {
        if (typing_.front().ctrlBreak) {
          pc.keyboard.PressCtrlBreak();
        } else {
          pc.keyboard.Press(typing_.front().key);
        }
        typing_.pop_front();
      }
      // Let the program act on what was typed before the next step.
      return;
    }
    // A wait step that has not ended holds back every later step.
    if (next_ >= script_.steps.size() || pc.clock.Now() < due_) return;
    // A key or snap step waits until the program has taken the keys typed before it,
    // so that `key Down` followed by `snap` shows what Down did; a wait starts at once.
    if (script_.steps[next_].kind != ScriptStep::Kind::Wait && !pc.keyboard.Empty()) return;
    // next_ advances before the step runs, so a failed snapshot is never retried.
    const ScriptStep& step = script_.steps[next_++];
    switch (step.kind) {
      case ScriptStep::Kind::Keys:
        // The keys are only queued here; the next pass through the loop types them and returns.
        typing_.assign(step.keys.begin(), step.keys.end());
        break;
      case ScriptStep::Kind::Wait:
        // A wait of 0 sets due_ to now, so the loop goes straight on to the next step.
        due_ = pc.clock.Now() + step.wait;
        break;
      case ScriptStep::Kind::Snap:
        // A failed snapshot ends the run with kSnapshotFailed and the script line in the message.
        try {
          WriteSnapshot(pc, step.file);
        } catch (const std::exception& error) {
          throw ProgramExit{kSnapshotFailed, "appgen: snapshot at script line " + std::to_string(step.line) +
                                                 " failed: " + error.what()};
        }
        break;
    }
  }
}

void ScriptHost::Sync(Pc& pc) { RunDueSteps(pc); }

void ScriptHost::KeyboardEmpty(Pc& pc, bool blocking) {
  RunDueSteps(pc);
  // Keys typed just now satisfy the program, so no time needs to pass.
  if (!pc.keyboard.Empty()) return;
  if (Exhausted()) {
    throw ProgramExit{kScriptExhausted, "appgen: the key script ran out while the program waits for a key"};
  }
  if (blocking) {
    // Nothing to type yet: let time run to the next step or the next frame.
    const Nanoseconds target = std::min(due_ > pc.clock.Now() ? due_ : pc.clock.NextFrameStart(),
                                        pc.clock.NextFrameStart());
    pc.Elapse(target - pc.clock.Now());
    RunDueSteps(pc);
  }
}

int RunScripted(const Script& script, const Program& program, const ApplicationSink& saved) {
  ScriptHost host(script, saved);
  Pc pc(host);
  try {
    // Only a ProgramExit is caught, with its message going to stderr; any other exception leaves
    // this function.
    return program(pc);
  } catch (const ProgramExit& end) {
    if (!end.message.empty()) std::cerr << end.message << '\n';
    return end.code;
  }
}

}  // namespace appgen
