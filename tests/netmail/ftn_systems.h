#pragma once
// Test support: FTN systems on this machine, with Debian's crashmail (tosser) and binkd
// (BinkP mailer) on loopback; the programs started and waited for, the systems' folders
// and settings written.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/testing.h"

namespace appgen::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first of `names` found in the usual program folders, else empty.
inline fs::path Program(const char* name) {
  for (const char* folder : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    const fs::path path = fs::path(folder) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Starts `argv` with its output in `log`; returns its process id.
inline pid_t Start(const std::vector<std::string>& argv, const fs::path& log) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (!std::freopen(log.c_str(), "a", stdout) || !std::freopen(log.c_str(), "a", stderr))
      ::_exit(200);
    ::execv(args[0], const_cast<char* const*>(args.data()));
    ::_exit(201);
  }
  return child;
}

// Waits for `pid` up to `limit`; its exit code, or -1 (and it killed) when it did not end.
inline int Wait(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int RunToEnd(const std::vector<std::string>& argv, const fs::path& log) {
  return Wait(Start(argv, log), 20s);
}

// A loopback port nobody uses at this moment.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// One FTN system on this machine: its folders, crashmail's settings and binkd's; or an
// applicant's as docs/netmail.md gives them.
struct System {
  fs::path root;
  std::string address;
  std::string peer;
  int port = 0;
  int peerPort = 0;
  std::string password = "sessionpassword";  // the binkd session's with the peer

  fs::path operator/(const char* name) const { return root / name; }

  // docs/netmail.md's applicant (1:2/3, its hub 93:100/1): its folders, its settings and
  // its scan and call as send.sh, the document's folder and hub's host made the test's.
  void SetAsDocumented(int hubPort) const {
    const std::vector<std::pair<std::string, std::string>> here = {
        {"/home/ann/ftn", root.string()}, {"hub.example.net", "127.0.0.1:" + std::to_string(hubPort)}};
    WriteFile(root.string() + "-folders.sh", Localized(DocumentBlock("netmail.md", "applicant folders"), here));
    EXPECT_EQ(RunToEnd({"/bin/sh", root.string() + "-folders.sh"}, root.string() + "-folders.out"), 0);
    WriteFile(root / "crashmail.prefs", Localized(DocumentBlock("netmail.md", "applicant crashmail.prefs"), here));
    WriteFile(root / "binkd.cfg", Localized(DocumentBlock("netmail.md", "applicant binkd.cfg"), here));
    WriteFile(root / "send.sh", Localized(DocumentBlock("netmail.md", "applicant send"), here));
  }

  void Set() const {
    for (const char* folder : {"inb", "nonsecure", "outb", "tmp", "pkt", "netmail", "bad"})
      fs::create_directories(root / folder);
    const std::string r = root.string();
    WriteFile(root / "crashmail.prefs",
                       "SYSOP \"Sysop\"\nLOGFILE \"" + r +
                           "/crashmail.log\"\nLOGLEVEL 6\n"
                           "DUPEFILE \"" +
                           r +
                           "/crashmail.dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 1\n"
                           "INBOUND \"" +
                           r + "/inb\"\nOUTBOUND \"" + r + "/outb\"\nTEMPDIR \"" + r +
                           "/tmp\"\n"
                           "CREATEPKTDIR \"" +
                           r + "/tmp\"\nPACKETDIR \"" + r +
                           "/pkt\"\n"
                           "STATSFILE \"" +
                           r + "/crashmail.stats\"\nMSG_HIGHWATER\nAKA " + address +
                           "\n"
                           "DOMAIN \"fidonet\"\nNODE " +
                           peer +
                           " \"\" \"\"\n"
                           "ROUTE \"*:*/*.*\" \"*:*/*.*\" " +
                           address +
                           "\n"
                           "NETMAIL \"NETMAIL\" " +
                           address + " MSG \"" + r +
                           "/netmail\"\n"
                           "AREA \"BAD\" " +
                           address + " MSG \"" + r + "/bad\"\n");
    WriteFile(
        root / "binkd.cfg",
        "domain fidonet " + r + "/outb 1\naddress " + address +
            "@fidonet\n"
            "sysname \"test\"\nsysop \"Sysop\"\nlocation \"loopback\"\nnodeinfo 115200,TCP,BINKP\n"
            "log " +
            r + "/binkd.log\nloglevel 6\npid-file " + r +
            "/binkd.pid\n"
            "iport " +
            std::to_string(port) +
            "\nlisten 127.0.0.1\n"
            "inbound " +
            r + "/inb\ninbound-nonsecure " + r +
            "/nonsecure\n"
            "node " +
            peer + "@fidonet " +
            (peerPort ? "127.0.0.1:" + std::to_string(peerPort) : std::string("-")) + " " + password + "\n");
  }
};

// `server`'s binkd serves while `client` runs (its output in `log`), then it is ended.
inline void WhileServing(const fs::path& binkd, const System& server, const std::vector<std::string>& client,
                         const fs::path& log) {
  const pid_t serving =
      Start({binkd.string(), "-s", (server / "binkd.cfg").string()}, server / "binkd.out");
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!Listening(server.port) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(RunToEnd(client, log), 0) << ReadFile(log);
  ::kill(serving, SIGTERM);
  EXPECT_GE(Wait(serving, 10s), 0);
}

// `server`'s binkd serves while `caller`'s calls it once (`-p`, with `extra` options such
// as a poll), then the server is ended.
inline void Call(const fs::path& binkd, const System& server, const System& caller,
                 const std::vector<std::string>& extra = {}) {
  std::vector<std::string> call{binkd.string(), "-p"};
  call.insert(call.end(), extra.begin(), extra.end());
  call.push_back((caller / "binkd.cfg").string());
  WhileServing(binkd, server, call, caller / "binkd.out");
}

// A cron line's PATH, where crashmail and binkd are found.
inline void UseCronPath() { ::setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 1); }

}  // namespace appgen::testing
