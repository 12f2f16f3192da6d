#pragma once
// The questions asked of the terminal at start, in one round with one deadline, and
// what its answers tell: colours, pictures, its size. Probe is the logic alone (what to
// ask, what an answer means, when all is known); RunProbe does the asking over a port.

#include <cstdint>
#include <string>
#include <vector>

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

// What the terminal said about itself. Zero, false or empty: not told.
struct TerminalCapabilities {
  bool answered = false;        // the device attributes came back
  std::vector<int> attributes;  // their numbers: class, then features
  bool sixel = false;           // it draws sixel graphics
  bool directColour = false;    // it takes 24-bit colours
  int colours = 0;              // the number of colours its terminfo gives (Co)
  int columns = 0;  // the text size, from where the cursor stopped (Door with size)
  int rows = 0;
  bool cterm = false;              // CTerm (SyncTERM)
  std::vector<int> ctermVersion;   // the numbers after "CTerm" in its attributes
  std::vector<int> ctermFeatures;  // 1 fonts, 3 palette, 4 pixel graphics, 5 font choice
  int ctermFontSlot = 0;           // the first free font slot (asked where fonts can be loaded)

  bool HasCtermFeature(int feature) const;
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
  bool askedFeatures_ = false;
  bool featuresAnswered_ = false;
  bool askedFontState_ = false;
  bool fontStateAnswered_ = false;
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
