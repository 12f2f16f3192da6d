#pragma once
// The built appgen started as a BBS starts a door: in a folder, on a pty or on given
// descriptors, with its standard error caught to prove it stays silent.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace appgen::testing {

class DoorProcess {
 public:
  // On a new pty of columns x rows; the test holds the master side.
  static DoorProcess OnPty(const std::filesystem::path& folder,
                           const std::vector<std::string>& args, int columns, int rows);
  // With `in` and `out` as standard input and output and `inherited` left open.
  static DoorProcess WithDescriptors(const std::filesystem::path& folder,
                                     const std::vector<std::string>& args, int in, int out,
                                     int inherited);
  ~DoorProcess();
  DoorProcess(DoorProcess&& other) noexcept;
  DoorProcess& operator=(DoorProcess&&) = delete;

  // The pty master (or -1).
  int Master() const { return master_; }
  pid_t Pid() const { return pid_; }
  // Reads from `fd` until `wanted` has appeared in what was read or `limit` passed;
  // returns everything read.
  static std::string ReadUntil(int fd, const std::string& wanted, std::chrono::milliseconds limit);
  // Closes the master: the caller hangs up.
  void CloseMaster();
  // Waits for the exit; the exit code, or -1 (and the process killed) after `limit`.
  int WaitExit(std::chrono::milliseconds limit);
  // What the program wrote to standard error.
  std::string Errors();

 private:
  DoorProcess() = default;

  pid_t pid_ = -1;
  int master_ = -1;
  int errors_ = -1;  // the read end of the pipe standard error goes to
};

}  // namespace appgen::testing
