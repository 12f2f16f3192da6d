#include "door_load.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace appgen::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kSharedNumber = "123-456-7890";

// Which caller each node has: every fourth never reads, one in eight hangs up in the
// form, the rest complete.
LoadCaller CallerOf(int index) {
  if (index % 4 == 3) return LoadCaller::NeverReads;
  if (index % 8 == 2) return LoadCaller::HangsUpInForm;
  return LoadCaller::Completes;
}

std::string Alias(int node) { return "Caller" + std::to_string(node); }

// Half of all sessions give the shared number.
std::string Number(int index) {
  if (index % 2 == 0) return kSharedNumber;
  char number[16];
  std::snprintf(number, sizeof number, "555-%03d-%04d", index, index);
  return number;
}

// The keys of the whole form from the title on (telnet: Enter is CR NUL), typed ahead at
// once; `answers` of the twenty.
std::string FormKeys(int node, const std::string& number, int answers) {
  std::string keys = " \x1b[B\x1b[B\r";
  keys.push_back('\0');
  for (int k = 1; k <= answers; ++k) {
    keys += k == 1 ? Alias(node) : k == 13 ? number : "answer " + std::to_string(k);
    keys += '\r';
    keys.push_back('\0');
  }
  return keys;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of the folder that hold node's application.
std::vector<std::string> FilesHolding(const fs::path& folder, int node) {
  const std::string handle = "Handle:  " + Alias(node) + "\r\n";
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    std::error_code sizeError;
    if (!entry.is_regular_file() || entry.file_size(sizeError) > 16 * 1024 || name.ends_with(".log")) continue;
    if (ReadAll(entry.path()).find(handle) != std::string::npos) found.push_back(name);
  }
  return found;
}

struct Listener {
  int listening = -1;
  int port = 0;
};

Listener Listen() {
  Listener listener;
  listener.listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener.listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.listening, 1) != 0 ||
      ::getsockname(listener.listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return {};
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

// One node: its caller's connection, the door started on the other end, the caller's
// part played, and the door's end taken with its resource use.
void RunSession(const LoadSettings& settings, int index, Clock::time_point& ended,
                LoadSessionFigures& figures, std::vector<std::string>& faults, std::mutex& lock) {
  const int node = index + 1;
  figures.node = node;
  figures.caller = CallerOf(index);
  const auto fault = [&](const std::string& what) {
    const std::lock_guard guard(lock);
    faults.push_back("node " + std::to_string(node) + ": " + what);
  };
  const Listener listener = Listen();
  const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool reads = figures.caller != LoadCaller::NeverReads;
  if (!reads) {
    // A caller that never reads fills the connection at once.
    const int small = 4096;
    ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(listener.port));
  if (listener.listening < 0 ||
      ::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fault("no connection");
    return;
  }
  const int door = ::accept4(listener.listening, nullptr, nullptr, 0);
  ::close(listener.listening);
  if (!reads) {
    const int small = 4096;
    ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  const fs::path nodeFolder = settings.folder / ("node" + std::to_string(node));
  fs::create_directories(nodeFolder);
  std::vector<std::string> args = {"appgen", "--door"};
  if (reads) {
    std::ofstream(nodeFolder / "DOOR32.SYS")
        << "2\r\n" << door << "\r\n38400\r\nHub\r\n7\r\nMary Raven\r\n" << Alias(node)
        << "\r\n50\r\n30\r\n1\r\n" << node << "\r\n";
    args.push_back(nodeFolder.string() + "/DOOR32.SYS");
  } else {
    // DOOR.SYS gives the time left in seconds (line 18); the socket comes on the
    // command line.
    std::vector<std::string> lines(52, "");
    lines[0] = "COM0:";
    lines[3] = std::to_string(node);
    lines[9] = "Mary Raven";
    lines[17] = std::to_string(settings.neverReadingSeconds);
    lines[18] = "1";
    lines[19] = "GR";
    lines[20] = "25";
    lines[35] = Alias(node);
    std::ofstream file(nodeFolder / "DOOR.SYS");
    for (const std::string& line : lines) file << line << "\r\n";
    args.push_back(nodeFolder.string() + "/DOOR.SYS");
    args.push_back("--socket");
    args.push_back(std::to_string(door));
  }
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(settings.folder.c_str()) != 0) ::_exit(200);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(settings.program.c_str(), argv.data());
    ::_exit(202);
  }
  ::close(door);

  // The caller's part: keys at their times, everything the door sends read.
  std::string keys;
  Clock::time_point hangUp = Clock::time_point::max();
  if (figures.caller == LoadCaller::Completes) keys = FormKeys(node, Number(index), 20);
  if (figures.caller == LoadCaller::HangsUpInForm) {
    keys = FormKeys(node, Number(index), 5);
    hangUp = started + std::chrono::seconds(8);
  }
  bool keysSent = false;
  bool callerGone = false;
  Clock::time_point hungUpAt{};
  // When the door's first bytes reached a caller who never reads: the door's clock runs from
  // its own start, which under load can be a second after the fork.
  std::optional<Clock::time_point> firstBytes;
  int status = 0;
  rusage usage{};
  Clock::time_point lastLook = started;
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      ended = Clock::now();
      break;
    }
    const auto now = Clock::now();
    if (now - started > std::chrono::seconds(120)) {
      fault("still running after two minutes");
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      ended = Clock::now();
      break;
    }
    if (!callerGone && !keysSent && !keys.empty() && now - started > milliseconds(200)) {
      ::send(caller, keys.data(), keys.size(), MSG_NOSIGNAL);
      keysSent = true;
    }
    // A caller who completes hangs up once the application is on disk.
    if (!callerGone && figures.caller == LoadCaller::Completes && hangUp == Clock::time_point::max() &&
        now - lastLook > milliseconds(250)) {
      lastLook = now;
      if (!FilesHolding(settings.folder, node).empty()) hangUp = now + milliseconds(300);
    }
    if (!callerGone && now >= hangUp) {
      ::close(caller);
      callerGone = true;
      hungUpAt = now;
    }
    if (!callerGone && reads) {
      pollfd in{caller, POLLIN, 0};
      if (::poll(&in, 1, 20) > 0) {
        char buffer[65536];
        if (::recv(caller, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
          ::close(caller);
          callerGone = true;
          hungUpAt = now;
        }
      }
    } else if (!callerGone && !firstBytes) {
      pollfd in{caller, POLLIN, 0};
      if (::poll(&in, 1, 20) > 0) firstBytes = Clock::now();
    } else {
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  if (!callerGone) ::close(caller);
  figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  figures.peakKilobytes = usage.ru_maxrss;
  figures.cpu = milliseconds(usage.ru_utime.tv_sec * 1000 + usage.ru_utime.tv_usec / 1000 +
                             usage.ru_stime.tv_sec * 1000 + usage.ru_stime.tv_usec / 1000);
  const auto due = figures.caller == LoadCaller::NeverReads
                       ? firstBytes.value_or(started) + std::chrono::seconds(settings.neverReadingSeconds)
                       : hungUpAt;
  figures.late = std::chrono::duration_cast<milliseconds>(ended - due);
  const int wanted = figures.caller == LoadCaller::NeverReads ? 110 : 129;
  if (figures.exitCode != wanted)
    fault("exit code " + std::to_string(figures.exitCode) + ", not " + std::to_string(wanted));
  // A never-reading caller's end is due from the door's first bytes, a hang-up's from the hang-up.
  if (figures.late > milliseconds(1000) || figures.late < milliseconds(-1000))
    fault("ended " + std::to_string(figures.late.count()) + " ms after its rule was due");
}

}  // namespace

LoadFigures RunDoorLoad(const LoadSettings& settings) {
  LoadFigures figures;
  figures.sessions.resize(static_cast<std::size_t>(settings.sessions));
  std::vector<Clock::time_point> ends(figures.sessions.size());
  std::mutex lock;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < settings.sessions; ++i) {
    const auto at = static_cast<std::size_t>(i);
    threads.emplace_back([&, i, at] { RunSession(settings, i, ends[at], figures.sessions[at], figures.faults, lock); });
  }
  for (std::thread& thread : threads) thread.join();
  figures.wall = std::chrono::duration_cast<milliseconds>(*std::max_element(ends.begin(), ends.end()) - start);

  // Every completed application on disk once (by its name or as a numbered backup), and
  // every log line naming its own session's file.
  const std::string log = ReadAll(settings.folder / "appgen-door.log");
  for (LoadSessionFigures& session : figures.sessions) {
    const std::string node = "node " + std::to_string(session.node);
    const std::vector<std::string> holding = FilesHolding(settings.folder, session.node);
    std::smatch found;
    const std::regex line("(^|\n)[^\n]* " + node + " alias " + Alias(session.node) + " ([^\n]*)\n");
    if (!std::regex_search(log, found, line)) {
      figures.faults.push_back(node + ": no log line");
      continue;
    }
    const std::string rest = found[2].str();
    const std::size_t saved = rest.find(" saved ");
    if (session.caller != LoadCaller::Completes) {
      if (!holding.empty()) figures.faults.push_back(node + ": an application of a caller who did not complete it");
      if (saved != std::string::npos) figures.faults.push_back(node + ": the log names a file: " + rest);
      continue;
    }
    if (holding.size() != 1) {
      figures.faults.push_back(node + ": its application is in " + std::to_string(holding.size()) + " files");
      continue;
    }
    session.savedAs = saved == std::string::npos ? "" : rest.substr(saved + 7);
    // A log line names the file as it was when written: a caller on another node who
    // saves the same number afterwards (and so logs afterwards) turns it into a numbered
    // backup. Only then may the log name the file's earlier name.
    const bool movedByALaterSave =
        holding.front().starts_with(session.savedAs + ".~") &&
        log.find(" saved " + session.savedAs + "\n", static_cast<std::size_t>(found.position(0) + found.length(0) - 1)) !=
            std::string::npos;
    if (session.savedAs != holding.front() && !movedByALaterSave)
      figures.faults.push_back(node + ": the log names '" + session.savedAs + "', the application is in " +
                               holding.front());
  }
  // Nothing but the data, the nodes' drop files, the log and applications: no temporary.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(settings.folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".") || name.find("unsaved") != std::string::npos)
      figures.faults.push_back("left in the folder: " + name);
  }
  return figures;
}

std::string LoadReport(const LoadFigures& figures) {
  constexpr const char* kCallers[] = {"completes", "hangs up in form", "never reads"};
  std::string report = "node  caller            exit  late ms  peak KB  CPU ms  saved as\n";
  long peakMost = 0;
  long cpuTotal = 0;
  for (const LoadSessionFigures& s : figures.sessions) {
    char row[160];
    std::snprintf(row, sizeof row, "%4d  %-16s  %4d  %7lld  %7ld  %6lld  %s\n", s.node,
                  kCallers[static_cast<int>(s.caller)], s.exitCode, static_cast<long long>(s.late.count()),
                  s.peakKilobytes, static_cast<long long>(s.cpu.count()), s.savedAs.c_str());
    report += row;
    peakMost = std::max(peakMost, s.peakKilobytes);
    cpuTotal += static_cast<long>(s.cpu.count());
  }
  report += "sessions " + std::to_string(figures.sessions.size()) + ", wall " +
            std::to_string(figures.wall.count()) + " ms, CPU total " + std::to_string(cpuTotal) +
            " ms, largest peak " + std::to_string(peakMost) + " KB\n";
  for (const std::string& fault : figures.faults) report += "FAULT " + fault + "\n";
  return report;
}

}  // namespace appgen::testing
