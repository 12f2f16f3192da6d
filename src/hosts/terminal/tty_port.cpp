#include "hosts/terminal/tty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <utility>
#include <string_view>

namespace appgen {

namespace {

// The write end of the signal pipe: all a signal handler may touch. A process has one
// controlling terminal, so there is one TtyPort at a time.
volatile std::sig_atomic_t gSignalPipe = -1;

// What a handler needs to put the terminal back when the process must end at once:
// the descriptors, the modes found at the start (set before any handler can run) and
// whether raw mode is on.
int gTerminalIn = -1;
int gTerminalOut = -1;
termios gFoundModes{};
volatile std::sig_atomic_t gRawMode = 0;
// An ending signal the program has been told of and is expected to act on.
volatile std::sig_atomic_t gEndPending = 0;

// How long the program has to act on an ending signal before it is ended from the
// handler: a blocking call (a stuck write, a slow open) must not keep it alive.
constexpr unsigned kEndGraceSeconds = 2;

// Every attribute, mode and screen the host may have changed, as its Finish puts back,
// for a terminal before the host has prepared its own.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[0 q\x1b[?25h\x1b[?1049l";

// The host's bytes that give the terminal back (its fonts, palette, screen; telnet-encoded
// for a door), as last prepared; written only with every signal blocked.
std::array<char, 16384> gUndo{};
volatile std::sig_atomic_t gUndoSize = 0;
volatile std::sig_atomic_t gUndoPrepared = 0;

// The stack the handlers run on, so that a stack overflow's SIGSEGV is handled too.
std::array<char, 64 * 1024> gSignalStack{};

bool IsEndSignal(int signal) {
  return signal == SIGTERM || signal == SIGHUP || signal == SIGINT || signal == SIGQUIT;
}

// Async-signal-safe: restores the terminal (without waiting on a terminal that does not
// read) and ends the process by `signal`'s default action.
[[noreturn]] void EndNow(int signal) {
  if (gRawMode != 0 || gUndoPrepared != 0) {
    if (gRawMode != 0) tcsetattr(gTerminalIn, TCSANOW, &gFoundModes);
    // A terminal that does not read gets a short while to take the sequence, no more.
    const int flags = fcntl(gTerminalOut, F_GETFL);
    if (flags >= 0) fcntl(gTerminalOut, F_SETFL, flags | O_NONBLOCK);
    std::string_view rest = gUndoPrepared != 0 ? std::string_view(gUndo.data(), static_cast<std::size_t>(gUndoSize))
                                               : kLeaveScreen;
    for (int tries = 0; !rest.empty() && tries < 10; ++tries) {
      const ssize_t written = write(gTerminalOut, rest.data(), rest.size());
      if (written > 0) {
        rest.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      } else {
        pollfd writable{gTerminalOut, POLLOUT, 0};
        poll(&writable, 1, 50);
      }
    }
    if (flags >= 0) fcntl(gTerminalOut, F_SETFL, flags);
    gRawMode = 0;
    gUndoPrepared = 0;
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

extern "C" void OnSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  if (IsEndSignal(signal)) {
    // A second ending signal, or none acted on in time (SIGALRM), ends the run here.
    if (gEndPending != 0) EndNow(signal);
    gEndPending = signal;
    alarm(kEndGraceSeconds);
  }
  if (gSignalPipe >= 0) {
    [[maybe_unused]] const ssize_t written = write(gSignalPipe, &byte, 1);
  }
  errno = savedErrno;
}

// A signal that ends the process: the terminal goes back first.
extern "C" void OnFatalSignal(int signal) {
  if (signal == SIGALRM && gEndPending != 0) EndNow(gEndPending);
  EndNow(signal);
}

}  // namespace

TtyPort::TtyPort(int in, int out, bool requireTerminal) : in_(in), out_(out) {
  if (requireTerminal && (isatty(in_) == 0 || isatty(out_) == 0)) {
    throw std::runtime_error(
        "the terminal front-end needs a terminal on standard input and output");
  }
  terminal_ = isatty(in_) != 0;
  if (terminal_ && tcgetattr(in_, &saved_) != 0)
    throw std::runtime_error("cannot read the terminal's modes");
  if (pipe2(signalPipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot make a pipe");
  gSignalPipe = signalPipe_[1];
  gTerminalIn = in_;
  gTerminalOut = out_;
  gFoundModes = saved_;
  gEndPending = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &action, &savedActions_[i]);
  gUndoPrepared = 0;
  stack_t stack{};
  stack.ss_sp = gSignalStack.data();
  stack.ss_size = gSignalStack.size();
  sigaltstack(&stack, &savedStack_);
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = SA_ONSTACK;
  sigfillset(&fatal.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i], &fatal, &savedFatalActions_[i]);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaction(signal, &fatal, &savedRealTimeActions_.at(static_cast<std::size_t>(signal - SIGRTMIN)));
  // A write to a terminal that is gone fails with EPIPE or EIO instead of killing us.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &savedPipeAction_);
  // Writes wait in ppoll(), never in write(): a terminal (or a BBS's pipe) that stops
  // reading cannot hold the process past its deadlines and signals.
  outFlags_ = fcntl(out_, F_GETFL);
  if (outFlags_ >= 0) fcntl(out_, F_SETFL, outFlags_ | O_NONBLOCK);
  EnterRawMode();
}

TtyPort::~TtyPort() {
  Restore();
  if (outFlags_ >= 0) fcntl(out_, F_SETFL, outFlags_);
  if (gEndPending != 0) alarm(0);  // the program acted on it
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i)
    sigaction(kFatalSignals[i], &savedFatalActions_[i], nullptr);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaction(signal, &savedRealTimeActions_.at(static_cast<std::size_t>(signal - SIGRTMIN)), nullptr);
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &savedActions_[i], nullptr);
  sigaction(SIGPIPE, &savedPipeAction_, nullptr);
  gUndoPrepared = 0;
  sigaltstack(&savedStack_, nullptr);
  gSignalPipe = -1;
  for (const int fd : signalPipe_) {
    if (fd >= 0) close(fd);
  }
}

void TtyPort::EnterRawMode() {
  if (!terminal_) return;
  termios raw = saved_;
  // No echo, no line editing, no signals from keys (Ctrl+C is Ctrl+Break, read as a
  // byte), no translation of CR or NL either way.
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_, TCSADRAIN, &raw) == 0) {
    raw_ = true;
    gRawMode = 1;
  }
}

void TtyPort::Restore() {
  if (!raw_) return;
  gRawMode = 0;
  tcsetattr(in_, TCSADRAIN, &saved_);
  raw_ = false;
}

bool TtyPort::HoldSignals() {
  unsigned char signal = 0;
  bool ending = false;
  while (read(signalPipe_[0], &signal, 1) == 1) {
    heldSignals_.push_back(static_cast<char>(signal));
    ending = ending || IsEndSignal(signal);
  }
  return ending;
}

void TtyPort::TakeSignals(PortEvents& events) {
  HoldSignals();
  const std::string signals = std::exchange(heldSignals_, std::string());
  for (const char held : signals) {
    const int signal = static_cast<unsigned char>(held);
    switch (signal) {
      case SIGWINCH:
        events.resized = true;
        break;
      case SIGCONT:
        events.resumed = true;
        break;
      case SIGTSTP:
        events.suspend = true;
        break;
      default:
        if (events.endSignal == 0) events.endSignal = signal;
        if (endingSince_ < 0) endingSince_ = Now();
        break;
    }
  }
}

PortEvents TtyPort::Wait(Nanoseconds deadline, bool) {
  PortEvents events;
  const auto anything = [&events] {
    return !events.bytes.empty() || events.resized || events.suspend || events.resumed ||
           events.endSignal != 0 || events.closed;
  };
  for (;;) {
    const Nanoseconds remaining = std::max<Nanoseconds>(0, deadline - Now());
    const timespec timeout{static_cast<time_t>(remaining / kSecond),
                           static_cast<long>(remaining % kSecond)};
    std::array<pollfd, 2> fds{{{in_, POLLIN, 0}, {signalPipe_[0], POLLIN, 0}}};
    const int ready = ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (ready < 0 && errno != EINTR) {
      events.closed = true;
      return events;
    }
    if (!heldSignals_.empty() || (ready > 0 && (fds[1].revents & POLLIN) != 0)) TakeSignals(events);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
      std::array<char, 4096> buffer{};
      const ssize_t count = read(in_, buffer.data(), buffer.size());
      if (count > 0) {
        events.bytes.append(buffer.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        events.closed = true;  // end of input or an I/O error: the connection is gone
      }
    }
    if (ready < 0) TakeSignals(events);
    if (anything() || remaining == 0) return events;
  }
}

bool TtyPort::Write(std::string_view bytes) {
  return WriteBy(bytes, std::numeric_limits<Nanoseconds>::max());
}

bool TtyPort::WriteBy(std::string_view bytes, Nanoseconds deadline) {
  if (gone_) return false;
  if (endingSince_ >= 0) deadline = std::min(deadline, endingSince_ + kEndingWriteGrace);
  const Nanoseconds start = Now();
  while (!bytes.empty()) {
    const ssize_t written = write(out_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Wait for room, a signal or the deadline, a second at a time.
      const Nanoseconds remaining = deadline == std::numeric_limits<Nanoseconds>::max()
                                        ? kSecond
                                        : std::min<Nanoseconds>(deadline - Now(), kSecond);
      if (remaining <= 0) {
        gone_ = true;
        return false;
      }
      const timespec timeout{static_cast<time_t>(remaining / kSecond),
                             static_cast<long>(remaining % kSecond)};
      std::array<pollfd, 2> fds{{{out_, POLLOUT, 0}, {signalPipe_[0], POLLIN, 0}}};
      if (ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0 && (fds[1].revents & POLLIN) != 0 &&
          HoldSignals()) {
        gone_ = true;
        return false;
      }
      continue;
    }
    gone_ = true;
    return false;
  }
  writeHeld_ += Now() - start;
  return true;
}

void TtyPort::Resynchronise(Nanoseconds emulatedNow) {
  // Lag from writes held up is excused until the emulated clock has caught up with it.
  const Nanoseconds lag = Now() - emulatedNow;
  excused_ = std::clamp<Nanoseconds>(excused_ + writeHeld_, 0, std::max<Nanoseconds>(lag, 0));
  writeHeld_ = 0;
  pacer_.Resynchronise(emulatedNow + excused_, kStall);
}

TerminalSize TtyPort::Size() {
  winsize window{};
  for (const int fd : {out_, in_}) {
    if (ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
      return TerminalSize{window.ws_col, window.ws_row, window.ws_xpixel, window.ws_ypixel};
    }
  }
  return TerminalSize{80, 24, 0, 0};
}

void TtyPort::PrepareUndo(std::string_view bytes) {
  sigset_t all{};
  sigset_t previous{};
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  const std::size_t size = std::min(bytes.size(), gUndo.size());
  std::copy_n(bytes.data(), size, gUndo.data());
  gUndoSize = static_cast<std::sig_atomic_t>(size);
  gUndoPrepared = bytes.empty() ? 0 : 1;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TtyPort::Suspend() {
  Restore();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &standard, &ours);
  raise(SIGTSTP);  // stops here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  EnterRawMode();
}

}  // namespace appgen
