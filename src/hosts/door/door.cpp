#include "hosts/door/door.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "hosts/door/door_log.h"
#include "hosts/door/door_port.h"
#include "hosts/door/drop_file.h"
#include "hosts/plain/plain.h"
#include "hosts/terminal/profile.h"
#include "hosts/terminal/terminal_host.h"
#include "hosts/terminal/tty_port.h"
#include "main/program.h"
#include "pc/pc.h"
#include "pc/program_exit.h"

namespace appgen {

namespace {

constexpr int kDoorProblem = 2;
constexpr int kInternalError = 70;
constexpr int kHangUpExit = 128 + SIGHUP;
// Over a network a lone Esc waits longer for the rest of a sequence.
constexpr Nanoseconds kDoorEscapeDelay = 200 * kMillisecond;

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

// Regular files of the current folder with their change times: the application saved
// is the file that is new or changed at the end.
using FolderState = std::map<std::string, std::filesystem::file_time_type>;

FolderState ReadFolder() {
  FolderState state;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    std::error_code fileError;
    if (entry.is_regular_file(fileError))
      state[entry.path().filename().string()] = entry.last_write_time(fileError);
  }
  return state;
}

std::string SavedFile(const FolderState& before, const FolderState& after,
                      const std::string& logName) {
  for (const auto& [name, when] : after) {
    if (name == logName || name.starts_with('.')) continue;
    const auto old = before.find(name);
    if (old == before.end() || old->second != when) return name;
  }
  return {};
}

bool IsSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

// One sentence to the caller where the channel works, nothing else.
void TellCaller(const Channel& channel, const std::string& sentence) {
  if (channel.socket && !IsSocket(channel.out)) return;
  std::string text = sentence + "\r\n";
  if (channel.telnet) text = TelnetFilter::Encode(text);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = write(channel.out, rest.data(), rest.size());
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

SessionEnd EndOf(int code, const std::optional<SessionEnd>& byRules) {
  if (byRules) return *byRules;
  if (code == 0) return SessionEnd::Normal;
  if (code == kHangUpExit) return SessionEnd::HangUp;
  return SessionEnd::Error;
}

}  // namespace

int RunAsDoor(const Options& options) {
  const DoorOptions& door = options.door;
  // Standard error may be the caller's screen: whatever a library says goes nowhere.
  if (const int null = open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  SessionRecord record;
  record.start = std::time(nullptr);
  const Nanoseconds started = SteadyNow();
  const auto finish = [&](int code) {
    record.seconds = static_cast<int>((SteadyNow() - started) / kSecond);
    record.code = code;
    AppendLogLine(door.logFile, FormatLogLine(record));
    return code;
  };

  Channel channel;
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
      if (!IsSocket(*socket))
        problem = "The handle " + std::to_string(*socket) + " is not an open socket.";
    }
  }
  if (!problem.empty()) {
    TellCaller(channel, problem);
    record.end = SessionEnd::Error;
    record.detail = problem;
    return finish(kDoorProblem);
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
  if (options.plain || drop->plainAscii || dumbPty) {
    const FolderState before = ReadFolder();
    PlainSettings plain;
    plain.input = door.utf8 ? InputEncoding::Utf8 : InputEncoding::Cp437;
    plain.echo = door.utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
    plain.escapeDelay = kDoorEscapeDelay;
    const int code = RunPlainSession(port, plain, record.detail);
    tty->Restore();
    record.end = EndOf(code, port.Ended());
    record.saved = SavedFile(before, ReadFolder(),
                             std::filesystem::path(door.logFile).filename().string());
    return finish(code);
  }

  TerminalProfile profile;
  profile.colours = ColourMode::AnsiBbs;
  profile.encoding = door.utf8 ? OutputEncoding::Utf8 : OutputEncoding::Cp437;
  profile.escapeDelay = kDoorEscapeDelay;
  // One round of questions, a second at most: what the terminal is (CTerm's answer is
  // kept), and its size where neither a pty nor telnet tells it.
  profile.probe = ProbeQueries::Door;
  profile.probeSize = !settings.channelSize && !channel.telnet && !door.rows;
  // SyncTERM's fonts, palette and pictures where it says it has them.
  profile.ctermExtras = true;

  const FolderState before = ReadFolder();
  int code = 0;
  {
    TerminalHost host(port, profile);
    Pc pc(host);
    try {
      host.Start();
      code = RunAppgen(pc);
    } catch (const ProgramExit& end) {
      code = end.code;
      record.detail = end.message;
    } catch (const std::exception& error) {
      code = kInternalError;
      record.detail = error.what();
    }
    host.Finish();
  }
  tty->Restore();
  record.end = EndOf(code, port.Ended());
  record.saved = SavedFile(before, ReadFolder(),
                           std::filesystem::path(door.logFile).filename().string());
  return finish(code);
}

}  // namespace appgen
