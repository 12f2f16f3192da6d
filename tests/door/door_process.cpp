/*
 * Starts the built program as a child in a given folder, either on a new pseudo-terminal whose
 * master side the parent keeps, or on descriptors the caller supplies. In both cases the child's
 * standard error goes to a close-on-exec pipe, and the parent keeps its read end for Errors.
 * WaitExit reaps the child and sets pid_ to -1, so the destructor kills and waits only for a child
 * that has not yet been reaped. The destructor then closes the master and the pipe. ReadUntil is
 * static and reads any descriptor against a deadline.
 */
#include "door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace appgen::testing {

namespace {

[[noreturn]] void Exec(const std::filesystem::path& folder, const std::vector<std::string>& args,
                       int errors) {
  // The distinct exit codes let the parent tell a failed chdir from a failed execv, since it sees
  // only the exit status.
  if (::chdir(folder.c_str()) != 0) ::_exit(200);
  ::dup2(errors, STDERR_FILENO);
  std::vector<char*> argv;
  std::string name = "appgen";
  argv.push_back(name.data());
  // execv takes mutable char pointers, so the arguments are copied, and both name and copies must
  // stay alive until execv.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(APPGEN_BINARY, argv.data());
  ::_exit(202);
}

}  // namespace

DoorProcess DoorProcess::OnPty(const std::filesystem::path& folder,
                               const std::vector<std::string>& args, int columns, int rows) {
  DoorProcess process;
  int errors[2];
  // If the pipe fails, a process with every field at -1 is returned, and Master() reports -1.
  if (::pipe2(errors, O_CLOEXEC) != 0) return process;
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  process.pid_ = ::forkpty(&process.master_, nullptr, nullptr, &size);
  if (process.pid_ == 0) {
    // As a BBS sets it for a caller with ANSI (TERM=dumb asks a door for plain text).
    ::setenv("TERM", "ansi", 1);
    Exec(folder, args, errors[1]);
  }
  // A door started later must not hold this one's line open.
  if (process.master_ >= 0) ::fcntl(process.master_, F_SETFD, FD_CLOEXEC);
  ::close(errors[1]);
  process.errors_ = errors[0];
  return process;
}

DoorProcess DoorProcess::WithDescriptors(const std::filesystem::path& folder,
                                         const std::vector<std::string>& args, int in, int out,
                                         int inherited) {
  DoorProcess process;
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return process;
  process.pid_ = ::fork();
  if (process.pid_ == 0) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    // Clearing close-on-exec lets only this descriptor survive execv, while the others, opened
    // with O_CLOEXEC, are closed.
    if (inherited >= 0) ::fcntl(inherited, F_SETFD, 0);
    Exec(folder, args, errors[1]);
  }
  ::close(errors[1]);
  process.errors_ = errors[0];
  return process;
}

DoorProcess::DoorProcess(DoorProcess&& other) noexcept
    : pid_(other.pid_), master_(other.master_), errors_(other.errors_) {
  // With -1 in every field, the moved-from object's destructor neither kills nor closes what this
  // object now owns.
  other.pid_ = -1;
  other.master_ = -1;
  other.errors_ = -1;
}

DoorProcess::~DoorProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  CloseMaster();
  if (errors_ >= 0) ::close(errors_);
}

std::string DoorProcess::ReadUntil(int fd, const std::string& wanted,
                                   std::chrono::milliseconds limit) {
  std::string read;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (read.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd in{fd, POLLIN, 0};
    // A timeout, a poll error, end of file or a read error ends the loop, and whatever was read so
    // far is returned.
    if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    read.append(buffer, static_cast<std::size_t>(count));
  }
  return read;
}

void DoorProcess::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

int DoorProcess::WaitExit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A signal maps to 128 plus its number; SIGHUP (1), for example, gives 129.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

std::string DoorProcess::Errors() {
  std::string text;
  char buffer[4096];
  ssize_t count = 0;
  ::fcntl(errors_, F_SETFL, O_NONBLOCK);
  while ((count = ::read(errors_, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

}  // namespace appgen::testing
