#pragma once
// What the emulated PC asks of the front-end that shows it, and what the front-end is
// given to run on it.

#include <functional>
#include <string>
#include <vector>

namespace appgen {

class Pc;

// The program a front-end runs on its PC: returns the exit code of a normal end; an end
// from deep inside arrives as a thrown ProgramExit.
using Program = std::function<int(Pc&)>;

// An application the form has saved: the name it was saved under in the current folder
// (an earlier file's backup keeps the older one) and its lines in code page 437, without
// their line ends.
struct SavedApplication {
  std::string name;
  std::vector<std::string> lines;
};

// Told of each application saved in one run, in order; a front-end's run function takes
// one where its caller wants them (for delivery once the screen is gone).
using ApplicationSink = std::function<void(const SavedApplication&)>;

class Host {
 public:
  virtual ~Host() = default;

  // Emulated time has moved on: a frame boundary was passed, or the program waits
  // (a delay, a retrace wait, a keyboard test). The front-end presents a frame when one
  // is due, takes input into the keyboard buffer and runs whatever is due by now.
  virtual void Sync(Pc& pc) = 0;

  // The program reads (blocking) or tests the keyboard and finds it empty. For a read,
  // the front-end must put a key into the buffer or let emulated time pass (the PC asks
  // again); it may end the program by throwing ProgramExit.
  virtual void KeyboardEmpty(Pc& pc, bool blocking) = 0;

  // The form has written and closed an application file. Nothing on the screen depends
  // on it; a front-end with no use for it ignores it.
  virtual void ApplicationSaved(const SavedApplication& application) { (void)application; }

  // The form has taken the answer to question `question` (0 for the first), in code page
  // 437 as it will be written. A front-end that keeps a visitor's progress uses it.
  virtual void AnswerTaken(int question, const std::string& answer) {
    (void)question;
    (void)answer;
  }
};

// A PC with nobody watching: time passes, keys never come.
class NoHost final : public Host {
 public:
  void Sync(Pc&) override {}
  void KeyboardEmpty(Pc& pc, bool blocking) override;
};

}  // namespace appgen
