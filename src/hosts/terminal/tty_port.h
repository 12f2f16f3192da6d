#pragma once
// The real terminal on two file descriptors: raw mode while it lives (restored by the
// destructor), signals turned into events through a pipe, and waits that sleep in
// ppoll() until input, a signal or the deadline, on the pacer's clock. An ending signal
// the program has not acted on within two seconds (it is stuck in a blocking call), a
// second one, or any other signal that ends the process puts the terminal back from
// the handler and ends the process at once.

#include <termios.h>

#include <array>
#include <csignal>
#include <stdexcept>
#include <string>

#include "hosts/realtime/pacer.h"
#include "hosts/terminal/terminal_port.h"

namespace appgen {

class TtyPort final : public TerminalPort {
 public:
  // Throws std::runtime_error when `in` or `out` is not a terminal, unless
  // `requireTerminal` is false (a door on pipes or a socket): then raw mode is taken only
  // where `in` is a terminal.
  TtyPort(int in, int out, bool requireTerminal = true);
  ~TtyPort() override;
  TtyPort(const TtyPort&) = delete;
  TtyPort& operator=(const TtyPort&) = delete;

  Nanoseconds Now() override { return pacer_.EmulatedNow(); }
  PortEvents Wait(Nanoseconds deadline, bool programIdle) override;
  // Output never blocks the process: a write waits for the terminal in ppoll(), where an
  // ending signal or the deadline stops it (the terminal counts as gone from then on).
  bool Write(std::string_view bytes) override;
  bool WriteBy(std::string_view bytes, Nanoseconds deadline) override;
  TerminalSize Size() override;
  void Resynchronise(Nanoseconds emulatedNow) override;
  void Suspend() override;
  // Kept where the handler of a signal that ends the process finds them (one TtyPort at
  // a time); it sends them, on a terminal or not, before the signal takes its course.
  void PrepareUndo(std::string_view bytes) override;

  // Puts the terminal's modes back as they were found (also done by the destructor).
  void Restore();

 private:
  // Behind the wall clock by more than this, not counting the time writes were held up
  // by a slow terminal, the process was stopped. A slow terminal is kept up with by
  // skipping frames instead.
  static constexpr Nanoseconds kStall = 2 * kSecond;

  void EnterRawMode();
  void TakeSignals(PortEvents& events);
  // Reads the signals that came while a write waited, to be told by the next Wait; true
  // when one of them ends the program.
  bool HoldSignals();

  int in_;
  int out_;
  termios saved_{};
  bool terminal_ = false;  // `in` is a terminal (its modes are saved and restored)
  bool raw_ = false;
  bool gone_ = false;
  int outFlags_ = -1;          // the output's file status flags as found
  std::string heldSignals_;    // signals that came while a write waited
  // Once an ending signal has been told, writes (putting the terminal back) get this
  // long at most.
  static constexpr Nanoseconds kEndingWriteGrace = 300 * kMillisecond;
  Nanoseconds endingSince_ = -1;
  Nanoseconds writeHeld_ = 0;  // time writes waited for the terminal, since the last look
  Nanoseconds excused_ = 0;    // lag owed to held writes, not yet caught up
  Pacer pacer_;
  std::array<int, 2> signalPipe_{-1, -1};
  static constexpr std::array<int, 7> kSignals = {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM,
                                                  SIGHUP,   SIGINT,  SIGQUIT};
  std::array<struct sigaction, kSignals.size()> savedActions_{};
  // Signals that end the process at once: every other one whose default action ends it,
  // faults among them (the handler runs on its own stack, so that a stack overflow is
  // caught too, and the fault's core dump stays), and the real-time signals.
  static constexpr std::array<int, 16> kFatalSignals = {
      SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGPROF, SIGVTALRM, SIGABRT,   SIGSEGV,
      SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,  SIGSTKFLT, SIGPWR,    SIGIO};
  std::array<struct sigaction, kFatalSignals.size()> savedFatalActions_{};
  std::array<struct sigaction, 64> savedRealTimeActions_{};  // SIGRTMIN.. in order
  struct sigaction savedPipeAction_ {};
  stack_t savedStack_{};
};

}  // namespace appgen
