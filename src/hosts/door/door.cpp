#include "hosts/door/door.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <optional>
#include <thread>

#include "hosts/door/door_log.h"
#include "hosts/door/door_port.h"
#include "hosts/door/door_signals.h"
#include "hosts/door/door_profile.h"
#include "hosts/door/drop_file.h"
#include "hosts/plain/plain.h"
#include "hosts/terminal/session.h"
#include "hosts/terminal/tty_port.h"
#include "hosts/options.h"
#include "pc/cp437.h"

namespace appgen {

namespace {

constexpr int kDoorProblem = 2;
constexpr int kHangUpExit = 128 + SIGHUP;
// The link rate taken where the drop file gives none (bits a second, 10 to a byte): a
// slow modem's, so that a terminal that never answers gets less than a second of
// output queued on any link.
constexpr int kUnknownLinkRate = 9600;

Nanoseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Where to reach the caller.
struct Channel {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  bool socket = false;
  bool telnet = false;
};

// Whether the file `name` holds exactly the application's lines.
bool Holds(const std::filesystem::path& name, const SavedApplication& application) {
  std::string expected;
  for (const std::string& line : application.lines) expected += line + "\r\n";
  std::ifstream file(name, std::ios::binary);
  if (!file) return false;
  std::string content(expected.size() + 1, '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(file.gcount()));
  return content == expected;
}

// Where a saved application is now. Callers on other nodes share the folder: a later
// save of the same number keeps this one as a numbered backup (NAME.~N~), so it is
// looked for by its contents there; the name it was saved under when it is nowhere.
std::string WhereNow(const SavedApplication& application) {
  if (Holds(application.name, application)) return application.name;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(application.name + ".~") && name.ends_with('~') && Holds(name, application))
      return name;
  }
  return application.name;
}

// The names of the applications saved in a session, for its log line.
std::string SavedNames(const std::vector<SavedApplication>& saved) {
  std::string names;
  for (const SavedApplication& application : saved) {
    if (!names.empty()) names += ',';
    names += WhereNow(application);
  }
  return names;
}

// Whether the caller has hung up: the channel's input has ended or failed. What the
// caller typed after the session is read and dropped on the way.
bool CallerGone(int in) {
  for (;;) {
    pollfd channel{in, POLLIN | POLLRDHUP, 0};
    if (poll(&channel, 1, 0) <= 0) return false;
    if ((channel.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0) return true;
    std::array<char, 512> typed{};
    const ssize_t got = read(in, typed.data(), typed.size());
    if (got == 0) return true;
    if (got < 0) return errno != EINTR && errno != EAGAIN;
  }
}

// Sends each application of the session on as netmail; what became of them, for the
// log line. A wait for the node's busy lock ends at once when the caller hangs up or a
// signal comes to end the door.
std::string Deliver(const NetmailPlan& plan, const std::vector<SavedApplication>& saved,
                    const DropFile& drop, const Channel& channel, const DoorSignals& signals) {
  // The alias goes into the message's text as the log shows it: no byte of it can
  // reach the coordinator's reader as a control.
  constexpr std::size_t kMostAliasBytes = 60;
  const DoorCaller caller{drop.realName.empty() ? drop.alias : drop.realName,
                          Quoted(drop.alias, kMostAliasBytes), drop.node};
  const StopWaiting stop = [&]() -> std::string {
    if (const int signal = signals.Caught(); signal != 0) return "the door was ended by " + SignalName(signal);
    if (CallerGone(channel.in)) return "the caller hung up";
    return {};
  };
  std::string said;
  for (const SavedApplication& application : saved) {
    if (!said.empty()) said += "; ";
    said += DeliverApplication(plan, WhereNow(application), application.lines, caller, stop).summary;
  }
  return said;
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// A socket a caller is connected to: a stream, not listening, with a peer.
bool IsCallersSocket(int fd) {
  if (!IsSocket(fd)) return false;
  int type = 0;
  int listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0) return false;
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0;
}

// One sentence to the caller where the channel works, nothing else.
void TellCaller(const Channel& channel, const std::string& sentence) {
  if (channel.socket && !IsCallersSocket(channel.out)) return;
  std::string text = sentence + "\r\n";
  if (channel.telnet) text = TelnetFilter::Encode(text);
  std::string_view rest = text;
  while (!rest.empty()) {
    // A caller gone already must not end the door by SIGPIPE.
    const ssize_t written = channel.socket ? send(channel.out, rest.data(), rest.size(), MSG_NOSIGNAL)
                                           : write(channel.out, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool SameFile(const struct stat& a, int fd) {
  struct stat b {};
  return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Standard error as the BBS gave it, where it keeps what is written (a file, a pipe, a
// socket) and is not the caller's channel.
bool KeepsText(int errors, const Channel& channel) {
  struct stat status {};
  if (errors < 0 || fstat(errors, &status) != 0 || S_ISCHR(status.st_mode)) return false;
  return !SameFile(status, channel.in) && !SameFile(status, channel.out);
}

bool IsSeparator(std::string_view line) {
  return !line.empty() && line.find_first_not_of('\xC4') == std::string_view::npos;
}

std::filesystem::path HomeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? std::filesystem::path(home) : std::filesystem::path();
}

// On a pty the BBS (or telnetd) reads what the door wrote last only while the door runs:
// it may stop reading as soon as the door has ended. A moment for the last lines; a
// socket carries them after the close by itself.
void LetTheLastBytesGo(const Channel& channel) {
  constexpr auto kMoment = std::chrono::milliseconds(250);
  if (!channel.socket && isatty(channel.out) != 0) std::this_thread::sleep_for(kMoment);
}

// How a session ended by `signal` outside the session's own handling is logged.
SessionEnd EndBySignal(int signal) { return signal == SIGHUP ? SessionEnd::HangUp : SessionEnd::Error; }

SessionEnd EndOf(int code, const std::optional<SessionEnd>& byRules) {
  if (byRules) return *byRules;
  if (code == 0) return SessionEnd::Normal;
  if (code == kHangUpExit) return SessionEnd::HangUp;
  return SessionEnd::Error;
}

}  // namespace

int RunAsDoor(const Options& options, const Program& program,
              const std::optional<NetmailPlan>& netmail) {
  const DoorOptions& door = options.door;
  // From here to the end a signal that ends the door leaves its log line.
  const DoorSignals signals;
  // Standard error as given is kept for an application that cannot be saved anywhere
  // else (where it is not the caller's channel).
  const int errors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // Standard error may be the caller's screen: whatever a library says goes nowhere.
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  SessionRecord record;
  record.start = std::time(nullptr);
  const Nanoseconds started = SteadyNow();
  Channel channel;
  std::vector<std::string> unsavedLines;
  const auto finish = [&](int code) {
    record.seconds = static_cast<int>((SteadyNow() - started) / kSecond);
    record.code = code;
    LogSession(record, unsavedLines,
               UnsavedPlaces{door.logFile, KeepsText(errors, channel) ? errors : -1, HomeFolder(),
                             door.logNamed});
    if (errors >= 0) close(errors);
    return code;
  };

  std::optional<DropFile> drop;
  std::string problem;
  try {
    drop = ReadDropFile(door.dropFile);
  } catch (const DropFileError& error) {
    problem = error.what();
  }
  if (drop) {
    record.node = drop->node;
    record.alias = drop->alias;
    const std::optional<int> socket =
        door.socket ? door.socket
                    : (drop->channel == DoorChannel::Socket ? std::optional(drop->socket)
                                                            : std::nullopt);
    if (socket) {
      channel = Channel{*socket, *socket, true, door.telnet.value_or(true)};
      if (!IsCallersSocket(*socket))
        problem = "The handle " + std::to_string(*socket) + " is not an open socket.";
    }
  }
  // A log that cannot be written (a FIFO, a device, a link not named by --log) ends the
  // door before the caller is greeted: no session runs unrecorded.
  if (const std::string logProblem = LogProblem(door.logFile, door.logNamed); !logProblem.empty()) {
    TellCaller(channel, "This door cannot keep its log; please tell the sysop.");
    if (KeepsText(errors, channel))
      WriteAll(errors, "appgen: the log " + Quoted(door.logFile, 200) + " " + logProblem + "\n");
    if (errors >= 0) close(errors);
    return kDoorProblem;
  }
  if (!problem.empty()) {
    TellCaller(channel, problem);
    record.end = SessionEnd::Error;
    record.detail = problem;
    return finish(kDoorProblem);
  }

  if (const int signal = signals.Caught(); signal != 0) {
    record.end = EndBySignal(signal);
    return finish(128 + signal);
  }

  std::optional<TtyPort> tty;
  try {
    tty.emplace(channel.in, channel.out, false);
  } catch (const std::runtime_error& error) {
    record.end = SessionEnd::Error;
    record.detail = error.what();
    return finish(kDoorProblem);
  }
  DoorPortSettings settings;
  settings.telnet = channel.telnet;
  settings.rows = door.rows;
  settings.channelSize = !channel.socket && isatty(channel.out) != 0;
  settings.fallbackRows = drop->rows > 0 ? drop->rows : 24;
  settings.limits.idle = Nanoseconds{door.idleMinutes} * 60 * kSecond;
  settings.limits.timeLeft = door.minutes ? Nanoseconds{*door.minutes} * 60 * kSecond
                                          : Nanoseconds{drop->secondsLeft} * kSecond;
  DoorPort port(*tty, settings, SteadyNow);
  if (channel.telnet) tty->Write(TelnetFilter::Greeting());

  // A caller without ANSI (as the drop file or the pty's terminal type says, or as the
  // sysop asked) gets the program as a text dialogue.
  const bool dumbPty = !channel.socket && isatty(channel.out) != 0 &&
                       ProcessEnvironment("TERM").value_or("") == "dumb";
  SessionResult result;
  if (options.plain || drop->plainAscii || dumbPty) {
    PlainSettings plain;
    plain.input = door.utf8 ? InputEncoding::Utf8 : InputEncoding::Cp437;
    plain.echo = door.utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
    plain.escapeDelay = DoorProfile(plain.echo, false).escapeDelay;
    result = RunPlainSession(port, plain, program);
  } else {
    TerminalProfile profile =
        DoorProfile(door.utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437,
                    !settings.channelSize && !channel.telnet && !door.rows);
    // A terminal that answers nothing goes at the caller's link rate as the BBS gives it.
    profile.assumedRate =
        static_cast<std::uint64_t>(drop->bitsPerSecond > 0 ? drop->bitsPerSecond : kUnknownLinkRate) / 10;
    result = RunTerminalSession(port, profile, program);
  }
  LetTheLastBytesGo(channel);
  tty->Restore();
  // The log line takes the report's first line; an application that could not be saved
  // follows as its answers.
  record.detail = result.message.substr(0, result.message.find('\n'));
  unsavedLines = result.unsavedLines;
  for (const std::string& line : unsavedLines) {
    if (!IsSeparator(line)) record.unsaved.push_back(Cp437ToUtf8(line));
  }
  record.end = EndOf(result.code, port.Ended());
  record.saved = SavedNames(result.saved);
  // The session is over: its terminal's signal handling goes, the door's own is back.
  tty.reset();
  if (netmail) record.netmail = Deliver(*netmail, result.saved, *drop, channel, signals);
  if (const int signal = signals.Caught(); signal != 0 && result.code == 0) {
    record.end = EndBySignal(signal);
    return finish(128 + signal);
  }
  return finish(result.code);
}

}  // namespace appgen
