#pragma once
// Test support for the hub's receiver: configuration blocks taken from the documents,
// lighttpd on loopback running the built appgen-receive as CGI, HTTP requests written
// byte by byte, and applications to post.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../netmail/ftn_systems.h"
#include "testing/testing.h"

namespace appgen::testing {

// An application's text as the program saves it: `number` as answer 13, answer k
// "`tag` k" for the others (code page 437 bytes allowed).
inline std::string ApplicationText(const std::string& number, const std::string& tag = "answer") {
  const std::string separator(77, '\xC4');
  std::string text = separator + "\r\n";
  for (std::size_t k = 0; k < kFormLabels.size(); ++k) {
    text += kFormLabels[k] + ":  " + (k == 12 ? number : tag + " " + std::to_string(k + 1)) + "\r\n";
    text += separator + "\r\n";
  }
  return text;
}

// Waits until `done()` holds, up to `limit`; whether it does.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The receiver's address and the page's origin, as docs/receive.md's blocks give them.
inline constexpr const char* kPath = "/corvonet/apply";
inline constexpr const char* kPageOrigin = "https://www.example.net";

inline constexpr const char* kBoundary = "----WebKitFormBoundaryq3WzXkV9bTn5sR1c";

// A form post's body as Chromium sends the page's (the file's name is the name field's,
// unless given).
inline std::string FormBody(const std::string& name, const std::string& application,
                            const std::string& fileName = "") {
  const std::string dash = std::string("--") + kBoundary;
  return dash + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" + name + "\r\n" + dash +
         "\r\nContent-Disposition: form-data; name=\"application\"; filename=\"" +
         (fileName.empty() ? name : fileName) +
         "\"\r\nContent-Type: text/plain; charset=IBM437\r\n\r\n" + application + "\r\n" + dash + "--\r\n";
}

// A whole HTTP/1.1 request.
inline std::string Request(const std::string& method, const std::string& path, const std::string& contentType,
                           const std::string& body, const std::string& extraHeaders = "") {
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders;
  if (!contentType.empty()) request += "Content-Type: " + contentType + "\r\n";
  if (method != "GET") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return request + "\r\n" + body;
}

inline std::string FormPost(const std::string& path, const std::string& name, const std::string& application,
                            const std::string& extraHeaders = "", const std::string& fileName = "") {
  return Request("POST", path, std::string("multipart/form-data; boundary=") + kBoundary,
                 FormBody(name, application, fileName), extraHeaders);
}

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

// Sends `request` to 127.0.0.1:`port` (only its first `send` bytes, then waits, when
// given) and reads the reply to its end.
inline Reply Exchange(int port, const std::string& request, std::size_t send = std::string::npos,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  Reply reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return reply;
  }
  std::string_view rest = std::string_view(request).substr(0, std::min(send, request.size()));
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before the whole body is sent
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::string text;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pollfd wanted{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t headEnd = text.find("\r\n\r\n");
  reply.head = text.substr(0, headEnd);
  reply.body = headEnd == std::string::npos ? std::string() : text.substr(headEnd + 4);
  if (text.starts_with("HTTP/1.")) reply.status = std::atoi(text.c_str() + 9);
  return reply;
}

// The receiver run by hand as a web server runs a CGI program: the request's variables
// in its environment, the body on its standard input.
struct CgiCall {
  std::filesystem::path config;
  std::string body;
  std::string contentLength;            // the body's size when empty
  bool hold = false;                    // standard input kept open until the answer is read
  bool closeOutput = false;             // the client went away: the answer's pipe closed at once
  std::filesystem::path program = APPGEN_RECEIVE_BINARY;  // the receiver's program
  std::vector<std::string> prefix;      // a program to run it under (strace ...)
  std::vector<std::string> arguments;   // after the program's name
  std::optional<uid_t> user;            // run as this user, of these groups
  std::vector<gid_t> groups;
  std::string remoteAddress = "192.0.2.7";
};

struct CgiResult {
  std::string answer;  // what it wrote
  int code = 0;        // its exit code, or 128 + the signal that ended it
};

inline CgiResult RunCgi(const CgiCall& call) {
  CgiResult result;
  int input[2];
  int output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0) return result;
  const std::string body = call.body;
  std::vector<std::string> variables = {
      "GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=POST", "PATH=/usr/bin:/bin",
      std::string("CONTENT_TYPE=multipart/form-data; boundary=") + kBoundary,
      "CONTENT_LENGTH=" + (call.contentLength.empty() ? std::to_string(body.size()) : call.contentLength),
      "REMOTE_ADDR=" + call.remoteAddress, "APPGEN_RECEIVE_CONFIG=" + call.config.string()};
  std::vector<std::string> argv = call.prefix;
  argv.push_back(call.program.string());
  argv.insert(argv.end(), call.arguments.begin(), call.arguments.end());
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::close(input[1]);
    ::close(output[0]);
    // As a web server starts it: whatever this test ignores, the program's own default.
    ::signal(SIGPIPE, SIG_DFL);
    if (call.user) {
      if (::setgroups(call.groups.size(), call.groups.data()) != 0 || ::setgid(*call.user) != 0 ||
          ::setuid(*call.user) != 0)
        ::_exit(126);
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execve(args[0], args.data(), environment.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  if (call.closeOutput) ::close(output[0]);
  // A receiver that answers without reading the body (no configuration) may have ended
  // already: the write then fails, and must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::string_view rest = body;
  while (!rest.empty()) {
    const ssize_t n = ::write(input[1], rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!call.hold) ::close(input[1]);
  if (!call.closeOutput) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
      result.answer.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
  }
  if (call.hold) ::close(input[1]);
  result.code = Wait(child, std::chrono::seconds(60));
  return result;
}

// lighttpd on a free loopback port serving `site` (when given) and running the built
// appgen-receive as docs/receive.md's lighttpd block says, with the configuration file
// `config`; ended when the object goes.
class Lighttpd {
 public:
  Lighttpd(const std::filesystem::path& folder, const std::filesystem::path& config,
           const std::filesystem::path& site = {})
      : folder_(folder) {
    const std::filesystem::path program = Program("lighttpd");
    if (program.empty()) return;
    port_ = FreePort();
    std::filesystem::create_directories(folder / "site");
    const std::string server =
        "server.document-root = \"" + (site.empty() ? folder / "site" : site).string() +
        "\"\nserver.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port_) +
        "\nserver.errorlog = \"" + (folder / "error.log").string() +
        "\"\nserver.modules = (\"mod_alias\")\n"
        "mimetype.assign = (\".html\" => \"text/html\", \".js\" => \"text/javascript\", "
        "\".css\" => \"text/css\", \".wasm\" => \"application/wasm\", \".data\" => "
        "\"application/octet-stream\")\n"
        "index-file.names = (\"index.html\")\n"
        // A client that stops sending is dropped after this long, not the default minute.
        "server.max-read-idle = 3\n";
    WriteFile(folder / "lighttpd.conf",
              server + Localized(DocumentBlock("receive.md", "lighttpd.conf"),
                                 {{"/usr/lib/cgi-bin/appgen-receive", (std::filesystem::path(APPGEN_RECEIVE_BINARY)).string()},
                                  {"/etc/appgen/receive.cfg", config.string()}}));
    pid_ = Start({program.string(), "-D", "-f", (folder / "lighttpd.conf").string()}, folder / "lighttpd.out");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port_) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Lighttpd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait(pid_, std::chrono::seconds(10));
    }
  }
  Lighttpd(const Lighttpd&) = delete;
  Lighttpd& operator=(const Lighttpd&) = delete;

  bool Running() const { return pid_ > 0 && Listening(port_); }
  int Port() const { return port_; }
  std::string Errors() const {
    std::string errors;
    for (const char* name : {"error.log", "lighttpd.out"}) {
      try {
        errors += ReadFile(folder_ / name);
      } catch (const std::exception&) {
      }
    }
    return errors;
  }

 private:
  std::filesystem::path folder_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace appgen::testing
