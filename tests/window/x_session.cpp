/*
 * Starts child programs with fork and execv, bounds each one with a deadline, and kills whatever
 * outlives it. RunCommand captures a program's standard output, which DecodePng turns into an
 * Image; WritePngFile writes an Image back out. Xvfb starts a private X server and sets DISPLAY to
 * it. RequestClose and ClipboardOwner talk to that server directly through Xlib. WindowRun starts
 * the program under test there, finds its window with xdotool and screenshots it through
 * RunCommand, so FindWindow must succeed before Screenshot or Xdotool is used.
 */
#include "window/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace appgen::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into the strings of `argv`, so they stay valid only while `argv` lives
// unchanged; the trailing null is the terminator execv needs.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// When /dev/null cannot be opened, `fd` is left as it was.
void RedirectToNull(int fd) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) ::dup2(null, fd);
}

// Waits for a child until the deadline; kills it when the deadline passes.
int WaitForChild(pid_t pid, Clock::time_point deadline) {
  // WNOHANG polls every 10 ms, so the deadline is checked between polls. The result is the exit
  // status, 128 plus the signal number for a signalled child (a child killed by SIGKILL, 9, gives
  // 137), or -1 on a waitpid error or a timeout.
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

// The child's stdout goes into the pipe and its stdin to /dev/null, and stderr is inherited. execv
// takes argv[0] as a path, with no PATH search. A failed exec exits with 127.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    RedirectToNull(0);
    auto args = ArgvOf(argv);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const auto deadline = Clock::now() + timeout;
  CommandResult result;
  char buffer[65536];
  for (;;) {
    // The time left is recomputed on each pass, so a poll timeout or an interrupted poll simply
    // loops back to the deadline check.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    // Zero is end-of-file: the child closed stdout, usually by exiting.
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  // Reading and waiting share one deadline, so a child still running once reading has used all the
  // time is killed at once.
  result.exitCode = WaitForChild(pid, deadline);
  return result;
}

// libpng's simplified API converts any PNG to 8-bit RGB. Each pixel is then packed as 0x00RRGGBB,
// so the bytes 0x12, 0x34, 0x56 become 0x00123456.
Image DecodePng(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    throw std::runtime_error(std::string("not a PNG: ") + png.message);
  }
  png.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE is read after the format is set, so it is width times height times 3 bytes.
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    throw std::runtime_error(std::string("bad PNG: ") + png.message);
  }
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] =
        static_cast<std::uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  }
  return image;
}

// Does the reverse of DecodePng: each pixel is split into its R, G and B bytes, and the top byte
// is dropped.
void WritePngFile(const Image& image, const std::filesystem::path& path) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (const std::uint32_t pixel : image.pixels) {
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<std::uint8_t>(pixel));
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr);
}

// The write end of the pipe has no close-on-exec flag, so Xvfb inherits it and writes the display
// number there followed by a newline. The parent reads it one byte at a time for up to 30 seconds.
Xvfb::Xvfb(int width, int height) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    RedirectToNull(0);
    RedirectToNull(1);
    RedirectToNull(2);
    // -displayfd: the server picks a free display number and writes it here when ready.
    const std::vector<std::string> argv = {APPGEN_XVFB, "-displayfd", std::to_string(ready[1]),
                                           "-screen",   "0",          screen,
                                           "-nolisten", "tcp",        "-noreset"};
    auto args = ArgvOf(argv);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  std::string number;
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline && (number.empty() || number.back() != '\n')) {
    pollfd fd{ready[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char c;
    if (::read(ready[0], &c, 1) != 1) break;
    number += c;
  }
  ::close(ready[0]);
  if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
  // A reply of "5\n" gives the display ":5".
  number.pop_back();
  display_ = ":" + number;
  ::setenv("DISPLAY", display_.c_str(), 1);
}

// SIGTERM first; WaitForChild falls back to SIGKILL if the server is still up after 10 seconds.
Xvfb::~Xvfb() {
  ::kill(pid_, SIGTERM);
  WaitForChild(pid_, Clock::now() + 10s);
}

// Sends the WM_PROTOCOLS client message with WM_DELETE_WINDOW in data.l[0] to the window itself.
// With an empty event mask, it reaches the client that created that window. `windowId` is the
// decimal id that xdotool prints.
void RequestClose(const std::string& display, const std::string& windowId) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) throw std::runtime_error("cannot reach " + display);
  const auto window = static_cast<Window>(std::stoul(windowId));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection, window, False, NoEventMask, &event);
  XFlush(connection);
  XCloseDisplay(connection);
}

// The constructor fills the fields before the thread starts. After that, only `stop` is written
// from the owning thread, which is why it is atomic.
struct ClipboardOwner::Connection {
  Display* display = nullptr;
  Window window = 0;
  std::string text;
  std::atomic<bool> stop = false;
  std::thread server;

  // Answers requests for the selection: its targets, or the text as UTF-8.
  void Serve() {
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // XPending covers events Xlib has already queued, and poll waits on the socket. The 20 ms
    // limit means `stop` is seen within about that long.
    while (!stop) {
      if (XPending(display) == 0) {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      reply.property = request.property;
      if (request.target == targets) {
        // Format 32 with three atoms tells the requestor which targets it may ask for next.
        const Atom offered[] = {targets, utf8, XA_STRING};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
      } else if (request.target == utf8 || request.target == XA_STRING) {
        // The text goes out as stored, in a single property write, for both UTF8_STRING and
        // STRING.
        XChangeProperty(display, request.requestor, request.property, request.target, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
      } else {
        reply.property = 0;  // None: refused
      }
      // The reply goes to the requestor, telling it the property is ready, or refused when it is
      // None.
      XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(display);
    }
  }
};

ClipboardOwner::ClipboardOwner(const std::string& display, std::string text)
    : connection_(std::make_unique<Connection>()) {
  Connection& c = *connection_;
  c.display = XOpenDisplay(display.c_str());
  if (c.display == nullptr) throw std::runtime_error("cannot reach " + display);
  c.text = std::move(text);
  // A 1x1 window that is never mapped, needed only because a selection owner must be a window.
  c.window = XCreateSimpleWindow(c.display, DefaultRootWindow(c.display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(c.display, XInternAtom(c.display, "CLIPBOARD", False), c.window, CurrentTime);
  XFlush(c.display);
  // The lambda keeps a reference to the Connection, which stays at one heap address for the
  // owner's lifetime.
  c.server = std::thread([&c] { c.Serve(); });
}

ClipboardOwner::~ClipboardOwner() {
  // The thread must be joined before the window and display are torn down, because Serve uses the
  // display.
  connection_->stop = true;
  connection_->server.join();
  XDestroyWindow(connection_->display, connection_->window);
  XCloseDisplay(connection_->display);
}

// The error file is the folder's path with ".stderr" appended, so it lies beside the folder. The
// exit codes 200, 201 and 202 tell apart a failed chdir, a failed stderr reopen and a failed exec.
WindowRun::WindowRun(const std::filesystem::path& folder, const std::vector<std::string>& options,
                     LeakCheck leaks)
    : errorFile_(folder.string() + ".stderr") {
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(200);
    if (!std::freopen(errorFile_.c_str(), "w", stderr)) ::_exit(201);
    RedirectToNull(0);
    RedirectToNull(1);
    if (leaks == LeakCheck::Off) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      // Appends to existing options with ':' as the separator: "abort_on_error=1" becomes
      // "abort_on_error=1:detect_leaks=0".
      const std::string sanitizer = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
      ::setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
    }
    std::vector<std::string> argv = {APPGEN_BINARY, "--window"};
    argv.insert(argv.end(), options.begin(), options.end());
    auto args = ArgvOf(argv);
    ::execv(args[0], args.data());
    ::_exit(202);
  }
}

WindowRun::~WindowRun() {
  // pid_ is -1 once WaitForExit has reaped the child, so only a run still going is killed here.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitForChild(pid_, Clock::now() + 10s);
  }
  std::error_code ignored;
  std::filesystem::remove(errorFile_, ignored);
}

bool WindowRun::FindWindow(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The window is named before it is mapped, and an unmapped window cannot take the focus:
  // a key typed then would go nowhere. So only a viewable window counts, and the focus is
  // given until the X server takes it.
  const CommandResult found = RunCommand(
      {APPGEN_XDOTOOL, "search", "--sync", "--onlyvisible", "--name", "^CorvoNet Application Generator$"},
      timeout);
  // The first line of xdotool's output is the id of the first matching window.
  std::istringstream lines(found.output);
  std::getline(lines, windowId_);
  if (found.exitCode != 0 || windowId_.empty()) return false;
  // windowfocus is retried every 50 ms until it succeeds or the shared deadline passes.
  while (RunCommand({APPGEN_XDOTOOL, "windowfocus", "--sync", windowId_}).exitCode != 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

void WindowRun::Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {APPGEN_XDOTOOL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Uses RunCommand's default 20-second limit.
  const CommandResult done = RunCommand(argv);
  if (done.exitCode != 0) throw std::runtime_error("xdotool failed");
}

Image WindowRun::Screenshot() {
  // "png:-" makes import write the window's PNG to stdout; windowId_ comes from FindWindow.
  const CommandResult shot = RunCommand({APPGEN_IMPORT, "-window", windowId_, "png:-"});
  if (shot.exitCode != 0) throw std::runtime_error("import failed");
  return DecodePng(shot.output);
}

int WindowRun::WaitForExit(std::chrono::milliseconds timeout) {
  const int code = WaitForChild(pid_, Clock::now() + timeout);
  // WaitForChild has either reaped the child or killed and reaped it, so the pid is dropped and
  // the destructor leaves it alone.
  pid_ = -1;
  return code;
}

std::string WindowRun::Errors() const {
  // Reads the whole file, in binary mode so bytes pass through unchanged.
  std::ifstream in(errorFile_, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace appgen::testing
