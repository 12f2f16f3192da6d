// A real caller end to end: inetutils-telnetd on a loopback port runs a wrapper that
// writes a DOOR32.SYS and execs appgen --door (the shape of a BBS's stdio door); the caller
// is inetutils-telnet in an xterm under Xvfb, with luit turning code page 437 into UTF-8.
// That luit is the one of Debian's luit package, unpacked by scripts/setup.sh into
// build/tools/luit (the package cannot be installed beside chromium, whose x11-utils
// brings an older luit without code page 437).
// Keys and the mouse wheel go in by xdotool; at the menu, in the viewer (also with its
// window moved) and in the form the xterm prints its screen, which must read as the
// emulated screen does (the script front-end's snapshot after the same keys); the
// application is saved and the session logged.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/testing.h"
#include "x_session.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTelnetd = "/usr/sbin/telnetd";
constexpr const char* kTelnet = "/usr/bin/inetutils-telnet";

bool Have(const std::string& program) {
  return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

std::string Which(const char* name) {
  const testing::CommandResult found = testing::RunCommand({"/usr/bin/which", name}, 5s);
  std::string path = found.output.substr(0, found.output.find('\n'));
  return found.exitCode == 0 ? path : std::string();
}

// A child process killed and reaped with the test.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(20ms);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_;
};

// Serves one telnet connection on a free loopback port with `program` instead of login.
pid_t ServeTelnetOnce(const std::string& program, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) ::_exit(126);
    for (const int fd : {0, 1, 2}) ::dup2(connection, fd);  // as inetd hands it over
    ::execl(kTelnetd, "telnetd", "-h", "-E", program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(listener);
  return pid;
}

// The rows of a screen's text, trailing blanks dropped.
// The door draws a cell any way that looks the same (a blank on a colour or a full block
// in it, either half block with the colours swapped), and xterm's printed screen has no
// colours: those glyphs read alike here. The libvterm tests check their colours.
std::string SameLooksAlike(std::string line) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kAlike = {{
      {"\u2588", " "},
      {"\u2584", "\u2580"},
  }};
  for (const auto& [from, to] : kAlike) {
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at))
      line.replace(at, from.size(), to);
  }
  return line;
}

std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream lines(SameLooksAlike(text));
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    rows.push_back(line);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// A row's first 79 characters (UTF-8), trailing blanks dropped.
void WithoutLastColumn(std::string& row) {
  std::size_t cut = 0;
  for (int characters = 0; cut < row.size(); ++cut) {
    if ((static_cast<unsigned char>(row[cut]) & 0xC0) != 0x80 && ++characters > 79) break;
  }
  row.resize(cut);
  while (!row.empty() && row.back() == ' ') row.pop_back();
}

class TelnetCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    xterm_ = Which("xterm");
    luit_ = APPGEN_LUIT;
    if (!Have(APPGEN_XVFB) || !Have(APPGEN_XDOTOOL) || !Have(APPGEN_IMPORT) || !Have(xterm_) ||
        !Have(luit_) || !Have(kTelnetd) || !Have(kTelnet)) {
      GTEST_SKIP() << "needs Xvfb, xdotool, ImageMagick's import, xterm, luit and inetutils' "
                      "telnetd and telnet (Debian packages xvfb, xdotool, imagemagick, xterm, "
                      "inetutils-telnetd, inetutils-telnet; luit unpacked by scripts/setup.sh)";
    }
    testing::CopyDataFiles(folder.path());
  }

  // Has the xterm print its screen; the text as it was printed.
  std::string PrintScreen() {
    const fs::path printed = output / "print.txt";
    fs::remove(printed);
    RunCommand({APPGEN_XDOTOOL, "key", "ctrl+F12"});
    std::string text;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      if (!fs::exists(printed)) continue;
      const std::string now = testing::ReadFile(printed);
      if (!now.empty() && now == text) break;  // finished writing
      text = now;
    }
    return text;
  }

  // Waits until the xterm shows what the snapshot does; saves a screenshot; returns the
  // differences seen last (empty when it matched). Of a screen taller than the xterm's 25
  // rows, the 24 rows from `top` are compared with the window's rows above its bottom
  // row (where the arrow for more below is); below the snapshot's first row, the arrow
  // for more above (the top row's last column) is left out.
  std::string ExpectScreen(const std::string& snapshot, const std::string& name, int top = 0) {
    std::vector<std::string> wanted = Rows(testing::ReadFile(expected / snapshot));
    const bool taller = wanted.size() > 25;
    if (taller) {
      wanted.erase(wanted.begin(), wanted.begin() + top);
      wanted.resize(24);
      if (top > 0) WithoutLastColumn(wanted[0]);
    }
    std::string differences;
    for (const auto end = Clock::now() + 30s; Clock::now() < end;) {
      std::vector<std::string> shown = Rows(PrintScreen());
      if (taller && shown.size() > 24) shown.resize(24);
      if (top > 0 && !shown.empty()) WithoutLastColumn(shown[0]);
      differences.clear();
      for (std::size_t row = 0; row < std::max(wanted.size(), shown.size()); ++row) {
        const std::string want = row < wanted.size() ? wanted[row] : "";
        const std::string have = row < shown.size() ? shown[row] : "";
        if (want != have)
          differences += "row " + std::to_string(row) + ": '" + have + "' for '" + want + "'\n";
      }
      if (differences.empty()) break;
      std::this_thread::sleep_for(300ms);
    }
    testing::RunCommand({APPGEN_IMPORT, "-window", "root", (output / (name + ".png")).string()});
    return differences;
  }

  static testing::CommandResult RunCommand(const std::vector<std::string>& argv) {
    return testing::RunCommand(argv, 10s);
  }

  testing::TempFolder folder;
  testing::TempFolder expected;
  fs::path output = APPGEN_TEST_OUTPUT_DIR;
  std::string xterm_;
  std::string luit_;
  std::string window_;  // the xterm's, for xdotool
};

TEST_F(TelnetCaller, MenuViewerAndFormReadAsTheEmulatedScreenAndTheApplicationIsSaved) {
  const std::vector<std::string> answers = {
      "Munin",       "Mary Raven", "42",          "1 Roost Road",     "Chicago",
      "IL",          "60601",      "312-555-0100", "Nevermore Online", "93:100/1",
      "none",        "The Rookery", "312-555-0142", "2",               "150",
      "Maximus",     "14400",      "USR Courier", "1.2 GB",           "FrontDoor"};
  // The emulated screens after the same keys, from the script front-end.
  testing::CopyDataFiles(expected.path());
  std::string script =
      "wait 3500\nkey Space\nwait 2000\nsnap menu.txt\nkey Enter\nwait 2000\nsnap viewer.txt\n"
      "key Esc\nwait 2000\nkey Down Down Enter\nwait 3000\nsnap form.txt\n";
  for (const std::string& answer : answers) script += "text " + answer + "\nkey Enter\n";
  script += "wait 5000\nsnap saved.txt\n";
  const testing::RunResult scripted = testing::RunAppgen(expected.path(), script);
  ASSERT_EQ(scripted.exitCode, 124) << scripted.errors;

  // The door as a BBS starts it: a wrapper writes the drop file and execs appgen.
  const fs::path wrapper = folder.path() / "door.sh";
  testing::WriteFile(wrapper, "#!/bin/sh\ncd '" + folder.path().string() +
                                  "' || exit 2\nprintf '0\\r\\n0\\r\\n38400\\r\\nTest BBS\\r\\n1\\r\\n"
                                  "Mary Raven\\r\\nMunin\\r\\n50\\r\\n30\\r\\n1\\r\\n4\\r\\n' > "
                                  "door32.sys\nexec '" APPGEN_BINARY "' --door door32.sys\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  int port = 0;
  Child telnetd(ServeTelnetOnce(wrapper.string(), port));
  ASSERT_GT(port, 0);

  testing::Xvfb server(1024, 768);
  const std::string print = "cat > '" + (output / "print.txt").string() + "'";
  const pid_t xtermPid = ::fork();
  if (xtermPid == 0) {
    ::setenv("LANG", "C.UTF-8", 1);
    ::execl(xterm_.c_str(), "xterm", "-u8", "-geometry", "80x25", "-xrm",
            ("XTerm*printerCommand: " + print).c_str(), "-xrm", "XTerm*printAttributes: 0", "-xrm",
            "XTerm*VT100.translations: #override Ctrl<Key>F12: print()", "-e", luit_.c_str(),
            "-encoding", "CP 437", "--", kTelnet, "127.0.0.1", std::to_string(port).c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  Child xterm(xtermPid);
  const testing::CommandResult window =
      testing::RunCommand({APPGEN_XDOTOOL, "search", "--sync", "--onlyvisible", "--class", "xterm"}, 20s);
  ASSERT_EQ(window.exitCode, 0) << "the xterm never opened";
  window_ = window.output.substr(0, window.output.find('\n'));
  RunCommand({APPGEN_XDOTOOL, "windowfocus", "--sync", window_});

  // The title picture fades in (about a second, more under load) while telnet negotiates
  // with the door; a key typed before the negotiation is over could be taken by telnet's
  // own line mode, so the key waits for the picture as a caller's would.
  std::this_thread::sleep_for(3500ms);
  RunCommand({APPGEN_XDOTOOL, "key", "space"});
  EXPECT_EQ(ExpectScreen("menu.txt", "door-menu"), "");
  RunCommand({APPGEN_XDOTOOL, "key", "Return"});
  EXPECT_EQ(ExpectScreen("viewer.txt", "door-viewer"), "");
  // The 50-row viewer's window moves by the wheel (three rows a notch: the door has the
  // mouse reported while the screen is taller) and by Alt+Down (a row).
  RunCommand({APPGEN_XDOTOOL, "mousemove", "--window", window_, "200", "150", "click", "5"});
  RunCommand({APPGEN_XDOTOOL, "key", "alt+Down"});
  EXPECT_EQ(ExpectScreen("viewer.txt", "door-viewer-moved", 4), "");
  RunCommand({APPGEN_XDOTOOL, "key", "Escape"});
  // The menu is back once the menu screen shows (the lone Esc is told from a sequence
  // only after a moment, so the arrows must not follow it at once).
  EXPECT_EQ(ExpectScreen("menu.txt", "door-menu-again"), "");
  RunCommand({APPGEN_XDOTOOL, "key", "Down", "Down", "Return"});
  EXPECT_EQ(ExpectScreen("form.txt", "door-form"), "");
  for (const std::string& answer : answers) {
    RunCommand({APPGEN_XDOTOOL, "type", "--delay", "30", answer});
    RunCommand({APPGEN_XDOTOOL, "key", "Return"});
  }
  EXPECT_EQ(ExpectScreen("saved.txt", "door-saved"), "");
  EXPECT_EQ(testing::ReadFile(folder / "555-0142.312"), testing::ReadFile(expected / "555-0142.312"));
  // Any key, Esc, and a key to end the exit marquee: the door ends and logs the session.
  // Each key a moment after the one before, as a caller's: a lone Esc is told from a
  // sequence only after a moment, and the marquee takes its key once it has started.
  RunCommand({APPGEN_XDOTOOL, "key", "space"});
  std::this_thread::sleep_for(1000ms);
  RunCommand({APPGEN_XDOTOOL, "key", "Escape"});
  std::this_thread::sleep_for(2000ms);
  RunCommand({APPGEN_XDOTOOL, "key", "space"});
  std::string log;
  for (const auto end = Clock::now() + 10s; Clock::now() < end && log.empty();) {
    std::this_thread::sleep_for(200ms);
    if (fs::exists(folder / "appgen-door.log")) log = testing::ReadFile(folder / "appgen-door.log");
  }
  EXPECT_NE(log.find(" node 4 alias Munin "), std::string::npos) << log;
  EXPECT_NE(log.find(" normal saved 555-0142.312\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace appgen
