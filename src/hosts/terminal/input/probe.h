#pragma once
// The questions asked of the terminal at start, in one round with one deadline, and
// what its answers tell: colours, pictures, its size. Probe is the logic alone (what to
// ask, what an answer means, when all is known); RunProbe does the asking over a port.

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/capabilities.h"
#include "hosts/terminal/cterm/cterm_answers.h"
#include "hosts/terminal/input/key_decoder.h"
#include "hosts/terminal/terminal_port.h"
#include "pc/clock.h"

namespace appgen {

enum class ProbeQueries : std::uint8_t {
  None,
  // Colours (capabilities RGB and Co, a 24-bit colour set and read back), device
  // attributes.
  Full,
  // A BBS caller's terminal: device attributes only (and, when it is CTerm, its feature
  // list, and its first free font slot where it loads fonts), the size by moving the
  // cursor far down and right when asked.
  Door,
};

class Probe {
 public:
  // `askSize`: also find the text size from the cursor (Door, where no pty tells it).
  explicit Probe(ProbeQueries queries, bool askSize = false);

  // The questions, sent at once; the device attributes come last, since terminals
  // answer in order and every terminal answers those.
  std::string Queries() const;
  // How many cursor-position reports the questions ask for.
  int CursorReports() const { return askSize_ ? 1 : 0; }
  // How long to wait for answers in all.
  Nanoseconds Deadline() const;

  // Takes an input if it answers one of the questions; false for anything else.
  bool Take(const TerminalInput& input);
  // Questions an answer raised (CTerm's feature list, its font state), to be sent now;
  // then empty.
  std::string FollowUp();
  // Every question asked has been answered.
  bool Done() const;

  const TerminalCapabilities& Result() const { return result_; }

 private:
  ProbeQueries queries_;
  bool askSize_;
  TerminalCapabilities result_;
  CtermQuestions cterm_;  // its questions after the device attributes (Door)
  std::string followUp_;
};

// What arrived during the probe besides its answers.
struct ProbeInput {
  std::vector<TerminalInput> typed;  // keys typed meanwhile, in order
  PortEvents events;                 // resizes, signals, a lost terminal (bytes empty)
};

// Sends the probe's questions and reads until they are answered or the deadline has
// passed; a sequence still arriving then is read to its end. Answers are consumed whole
// through `decoder`, which goes on reading the terminal afterwards.
ProbeInput RunProbe(TerminalPort& port, KeyDecoder& decoder, Probe& probe);

}  // namespace appgen
